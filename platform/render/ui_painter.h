#pragma once
// Draws the user interface (the scene's images, texts, buttons...) over the finished camera
// picture on the screen. Called once per frame by the RenderSystem, after every camera rendered
// and before the end-of-frame waiters run. Main thread.

#include <optional>
#include <vector>

#include "ferry/platform/render/render_target.h"

namespace ferry::platform {

class GameObject;

class UiPainter {
 public:
  // What the screen holds when the painter is called.
  struct Frame {
    // No camera drew on the screen this frame: it is to be this colour below the UI, and the
    // RenderSystem has left the clearing to the painter (which skips it where it covers the
    // screen opaquely anyway). Null when a camera drew: its picture is below the UI.
    std::optional<Color> clear;
    // The screen holds exactly what this painter left on it at the end of its previous frame,
    // which it also painted without a camera below (nothing drew on it since): only the parts
    // that change need painting. Only with clear set.
    bool kept = false;
  };

  virtual ~UiPainter() = default;
  virtual void Paint(RenderTarget& screen) = 0;
  // Paints this frame and returns the parts of the screen that may have changed since the
  // previous one. The default clears when asked to, paints everything and says so.
  virtual std::vector<PixelRect> PaintFrame(RenderTarget& screen, const Frame& frame) {
    if (frame.clear) screen.Clear(*frame.clear);
    Paint(screen);
    return {PixelRect{0, 0, screen.width(), screen.height()}};
  }
  // The button objects to draw as hovered and pressed (null: none), held weakly. A painter that
  // shows no pointer ignores them.
  virtual void SetPointerState(GameObject* /*hovered*/, GameObject* /*pressed*/) {}
};

}  // namespace ferry::platform
