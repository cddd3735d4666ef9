/*
 * Clears a camera's picture and runs it through the enabled post-render handlers on its object,
 * using up to two buffers that are kept between frames.
 */
#include "ferry/platform/render/camera.h"

#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform {
namespace {
// Raised before use, so the first camera gets 1; it breaks ties between equal depths.
uint64_t g_cameraCount = 0;
}  // namespace

Camera::Camera() : order_(++g_cameraCount) {}

int Camera::pixelWidth() const {
  if (targetTexture_) return targetTexture_->width();
  if (RenderSystem* rs = RenderSystem::Current()) return rs->display().width();
  return Application::screenWidth();
}

int Camera::pixelHeight() const {
  if (targetTexture_) return targetTexture_->height();
  if (RenderSystem* rs = RenderSystem::Current()) return rs->display().height();
  return Application::screenHeight();
}

namespace {
// Allocates only on first use or when the size changes.
void Fit(std::unique_ptr<RenderTarget>& t, int w, int h) {
  if (!t) {
    t = std::make_unique<RenderTarget>(w, h, true);
  } else if (t->width() != w || t->height() != h) {
    t->Resize(w, h);
  }
}
}  // namespace

void Camera::Render(RenderTarget& screen) {
  RenderTarget& output = targetTexture_ ? *targetTexture_ : screen;
  std::vector<std::pair<Component*, PostRenderHandler*>> handlers;
  if (GameObject* o = gameObject())
    for (Component* c : o->GetComponents())
      if (auto* h = dynamic_cast<PostRenderHandler*>(c); h && c->isActiveAndEnabled()) handlers.emplace_back(c, h);
  if (handlers.empty()) {
    // Nothing looks at the picture on its way: it is drawn where it goes.
    output.Clear(backgroundColor);
    return;
  }
  Fit(image_, output.width(), output.height());
  image_->Clear(backgroundColor);
  // Handlers pass the picture along through two buffers; the last one writes the output.
  if (handlers.size() > 1) Fit(scratch_, output.width(), output.height());
  // With a single handler scratch_ may still be null; spare is then never handed out, because the
  // first pass already writes to output.
  RenderTarget* src = image_.get();
  RenderTarget* spare = scratch_.get();
  for (size_t i = 0; i < handlers.size(); ++i) {
    RenderTarget* dest = i + 1 == handlers.size() ? &output : spare;
    PostRenderHandler* handler = handlers[i].second;
    SafeCall(handlers[i].first->TypeName() + ".OnRenderImage", [&] { handler->OnRenderImage(*src, *dest); });
    // The buffer just read becomes the next spare. With three handlers the passes go image to
    // scratch, scratch to image, image to output. The output is not cleared on this path, so the
    // last handler has to fill it.
    spare = src;
    src = dest;
  }
}

}  // namespace ferry::platform
