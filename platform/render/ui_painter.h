#pragma once
// Draws the user interface (the scene's images, texts, buttons...) over the finished camera
// picture on the screen. Called once per frame by the RenderSystem, after every camera rendered
// and before the end-of-frame waiters run. Main thread.

#include "platform/render/render_target.h"

namespace ferry::platform {

class UiPainter {
 public:
  virtual ~UiPainter() = default;
  virtual void Paint(RenderTarget& screen) = 0;
};

}  // namespace ferry::platform
