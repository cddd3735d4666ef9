#pragma once
// The post-render step of a camera: a component on the camera's object that implements this is
// handed the camera's picture and the target the picture goes to next.

#include "ferry/platform/render/render_target.h"

namespace ferry::platform {

class PostRenderHandler {
 public:
  virtual ~PostRenderHandler() = default;
  // src: what the camera (or the handler before this one) produced. dest: the screen, the
  // camera's target texture, or the input of the next handler. Whatever should be seen must be
  // written to dest; src is scratch and may be changed.
  virtual void OnRenderImage(RenderTarget& src, RenderTarget& dest) = 0;
};

}  // namespace ferry::platform
