#pragma once
// Where finished frames go. The window back-end shows them; OffscreenDisplay keeps them in memory
// for tests and CI (no display server needed).

#include <cstdint>
#include <vector>

#include "ferry/platform/render/render_target.h"

namespace ferry::platform {

class Display {
 public:
  virtual ~Display() = default;
  // The screen's size in pixels; the RenderSystem follows a change at the next frame.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Called once per frame, at its end, with the finished screen (UI included). Main thread.
  virtual void Present(const RenderTarget& screen) = 0;
  // Present, told which parts of the screen changed since the previous frame (none: the frame
  // is the previous one again). A display that keeps what it showed may update only those.
  virtual void PresentChanged(const RenderTarget& screen, const std::vector<PixelRect>& changed) {
    (void)changed;
    Present(screen);
  }
};

// No window: Present only counts. The last finished frame stays readable through
// RenderSystem::screen() until the next frame renders.
class OffscreenDisplay : public Display {
 public:
  OffscreenDisplay(int width, int height) : width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  void Present(const RenderTarget& screen) override {
    last_ = &screen;
    ++presentCount_;
  }
  void PresentChanged(const RenderTarget& screen, const std::vector<PixelRect>& changed) override {
    lastChanged_ = changed;
    Present(screen);
  }
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  uint64_t presentCount() const { return presentCount_; }
  const RenderTarget* lastPresented() const { return last_; }
  // What the last frame said had changed.
  const std::vector<PixelRect>& lastChanged() const { return lastChanged_; }

 private:
  int width_;
  int height_;
  const RenderTarget* last_ = nullptr;
  uint64_t presentCount_ = 0;
  std::vector<PixelRect> lastChanged_;
};

}  // namespace ferry::platform
