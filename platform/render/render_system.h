#pragma once
// The render system: owns the screen, runs the engine's render phase and takes screen captures.
//
// Installed into the engine by the host (desktop main with a window, a test with an
// OffscreenDisplay); without one the engine draws nothing and frames cost what they did before.
// Per frame (see the frame order in platform/engine.h):
//   render:   cameras render into the screen (Camera), then the UiPainter paints over it (without
//             a camera drawing on the screen, the painter also clears it: see UiPainter::Frame);
//   (end-of-frame waiters run and may read the finished screen);
//   finish:   screen captures asked for so far are taken, then the display presents.
// Only cameras and the painter draw on the screen: a frame in which neither changes anything
// leaves it as it was, and the display is told which parts changed. Main thread only, except the encoding and writing of captures, which runs on the worker pool.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/render/display.h"
#include "ferry/platform/render/render_target.h"
#include "ferry/platform/render/ui_painter.h"

namespace ferry::platform {

class RenderSystem : public FrameRenderer {
 public:
  // Replaces an installed one. display (and painter, when given) must outlive the installation.
  static RenderSystem& Install(Display& display, UiPainter* painter = nullptr);
  static void Uninstall();
  static RenderSystem* Current();

  ~RenderSystem() override;

  // The screen: the last finished frame between frames, the frame being drawn during the render
  // phase. Its size follows the display's.
  RenderTarget& screen() { return *screen_; }
  Display& display() { return display_; }
  UiPainter* painter() const { return painter_; }
  void SetPainter(UiPainter* painter) {
    painter_ = painter;
    keptBy_ = nullptr;
  }
  // Colour of the screen before any camera draws (also what is seen with no camera at all).
  Color screenClearColor{0, 0, 0, 1};

  // Asks for the whole finished screen, UI included, as a PNG file. A relative name is taken
  // relative to the data folder. The pixels are taken at the end of the current frame (the next
  // one when asked for after that point); the file is encoded and written on a worker and
  // appears, complete (written under a temporary name, then renamed), in a later frame. Returns
  // false, with the reason logged, when the request is refused (empty name); a failing write is
  // logged as an error.
  bool CaptureScreenshot(const std::string& fileName);
  // Captures taken but not yet written, for tests and shutdown.
  int capturesInFlight() const;

  // FrameRenderer (called by the engine).
  void Render() override;
  void Finish() override;

 private:
  RenderSystem(Display& display, UiPainter* painter);
  struct Shared;

  Display& display_;
  UiPainter* painter_;
  std::unique_ptr<RenderTarget> screen_;
  // The painter whose last frame the screen still holds (null: none does).
  UiPainter* keptBy_ = nullptr;
  // The parts of the screen this frame changed, for the display.
  std::vector<PixelRect> changed_;
  std::vector<std::string> pendingCaptures_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace ferry::platform
