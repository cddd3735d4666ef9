#pragma once
// A picture with a fill amount (progress bars draw only that share of it) and a tint whose alpha
// fades it. State only; a front-end draws it.

#include <algorithm>
#include <string>

#include "ferry/platform/color.h"
#include "ferry/platform/component.h"

namespace ferry::platform {

// How a sprite takes its rectangle: stretched to it, whole inside it at its own proportions, or
// at its own proportions covering it (cut at the sides that stick out).
enum class ImageFit { Stretch, Contain, Cover };

class Image : public Component {
 public:
  Color color;
  std::string spriteName;
  ImageFit fit = ImageFit::Stretch;
  // Without its sprite (none named, none in the package, or still on its way): a plain rectangle
  // of its colour, or nothing.
  bool plainWithoutSprite = true;

  float fillAmount() const { return fillAmount_; }
  // Clamped to 0..1.
  void SetFillAmount(float amount) { fillAmount_ = std::clamp(amount, 0.0f, 1.0f); }

 private:
  float fillAmount_ = 1;
};

}  // namespace ferry::platform
