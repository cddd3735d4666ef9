#pragma once
// A desktop window on SDL2 that shows finished frames and reports the player's input.
//
// Frames are uploaded into a streaming texture of a hardware renderer when the system has one;
// otherwise (or when asked for software) they are converted straight into the window's surface.
// Only the parts that changed since the frame before are uploaded or converted and sent to the
// window system (all of it after the window was resized or uncovered). Until the app asks the
// start-up logo to stop (startup_logo.h), the window shows that logo instead of the frames it is
// given. Input comes out of PollEvents as pointer presses (mouse button 1 as pointer 0, each
// touch as 1 + its finger id), keys (Enter, Escape) and the window's close button. Main thread
// only; one window per process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferry/platform/render/display.h"
#include "ferry/platform/ui/input_source.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace ferry::platform {

class SdlWindow : public Display, public InputSource {
 public:
  using Event = InputEvent;

  enum class RendererKind { Auto, Software };

  // Null, with the reason, when no window can be opened (no display, no video driver). Auto
  // prefers a hardware renderer and falls back to software.
  static std::unique_ptr<SdlWindow> Open(const std::string& title, int width, int height, std::string* error,
                                         RendererKind kind = RendererKind::Auto);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // The size frames should have: the window's drawable size in pixels.
  int width() const override;
  int height() const override;
  void Present(const RenderTarget& screen) override { Show(screen.pixels(), screen.width(), screen.height(), screen.pitch()); }
  void PresentChanged(const RenderTarget& screen, const std::vector<PixelRect>& changed) override {
    Show(screen.pixels(), screen.width(), screen.height(), screen.pitch(), &changed);
  }
  // Shows pixels (RGBA8, rows top-down) scaled to the window. changed: the rectangles that differ
  // from the pixels shown last (null: all of them).
  void Show(const uint8_t* pixels, int width, int height, int pitch,
            const std::vector<PixelRect>* changed = nullptr);
  std::vector<Event> PollEvents() override;

  const std::string& rendererName() const { return rendererName_; }
  bool showingStartupLogo() const { return showingLogo_; }

 private:
  SdlWindow() = default;
  void ShowStartupLogo();
  void DrawableSize(int* w, int* h) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;  // the size of the frame the texture or window surface holds
  int frameW_ = 1, frameH_ = 1;
  bool showingLogo_ = true;
  // What the window shows is not the last frame given (logo, resize, uncovered): send all.
  bool stale_ = true;
  std::string rendererName_;
};

}  // namespace ferry::platform
