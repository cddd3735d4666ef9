#pragma once
// Cameras. Each frame, in the engine's render phase, every active and enabled camera renders in
// order of depth (lower first; equal depths in the order the cameras were created): its picture
// is cleared to its clear colour (the launcher has no world to draw), the post-render handlers on
// its object run in component order (PostRenderHandler), and the result lands on the camera's
// target texture, or on the screen when it has none. Without handlers the picture is copied
// as it is.

#include <cstdint>
#include <memory>

#include "ferry/platform/color.h"
#include "ferry/platform/component.h"
#include "ferry/platform/render/post_render_handler.h"
#include "ferry/platform/render/render_target.h"

namespace ferry::platform {

class Camera : public Component {
 public:
  Camera();

  // The target texture's size, else the screen's (the installed RenderSystem's display, else the
  // application's configured screen size).
  int pixelWidth() const;
  int pixelHeight() const;

  Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
  float depth = 0;

  // Not owned; must outlive its use by the camera or be reset to null first.
  RenderTarget* targetTexture() const { return targetTexture_; }
  void SetTargetTexture(RenderTarget* target) { targetTexture_ = target; }

  // Engine's render phase: renders into this camera's output. Called by the RenderSystem.
  void Render(RenderTarget& screen);
  uint64_t creationOrder() const { return order_; }

 private:
  RenderTarget* targetTexture_ = nullptr;
  std::unique_ptr<RenderTarget> image_;
  std::unique_ptr<RenderTarget> scratch_;
  uint64_t order_;
};

}  // namespace ferry::platform
