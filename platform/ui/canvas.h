#pragma once
// The root of a UI tree: maps a layout made for a reference resolution onto the screen.
//
// The scale factor (pixels per reference unit) blends the width ratio and the height ratio of
// screen to reference resolution: matchWidthOrHeight 0 follows the width only, 1 the height only,
// values between mix them on a log scale, so that a screen twice as wide and half as tall keeps
// the scale 1 at 0.5. The canvas's rectangle is the whole screen, in reference units. Canvases
// are drawn in sortingOrder (lower first; equal orders in scene order).

#include "ferry/platform/application.h"
#include "ferry/platform/component.h"
#include "ferry/platform/ui/rect_transform.h"

namespace ferry::platform {

class Canvas : public Component {
 public:
  Vector2 referenceResolution{1920, 1080};
  float matchWidthOrHeight = 0.5f;
  int sortingOrder = 0;

  float ScaleFactor(int screenWidth, int screenHeight) const;
};

}  // namespace ferry::platform
