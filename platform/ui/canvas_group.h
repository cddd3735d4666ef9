#pragma once
// Settings shared by everything below one object: a common alpha, whether its elements take
// input, and whether it catches pointer hits at all.

#include <algorithm>

#include "ferry/platform/component.h"

namespace ferry::platform {

class CanvasGroup : public Component {
 public:
  bool interactable = true;
  bool blocksRaycasts = true;

  float alpha() const { return alpha_; }
  // Clamped to 0..1.
  void SetAlpha(float alpha) { alpha_ = std::clamp(alpha, 0.0f, 1.0f); }

 private:
  float alpha_ = 1;
};

}  // namespace ferry::platform
