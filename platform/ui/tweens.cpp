/*
 * Each function hands TweenFloat a getter and a setter for one float of its target. The lambdas
 * hold a raw pointer, relying on TweenFloat to stop once the target is destroyed.
 */
#include "ferry/platform/ui/tweens.h"

#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"

namespace ferry::platform {

TweenPtr FadeTo(Image* target, float endAlpha, double duration) {
  return TweenFloat(
      target, endAlpha, duration, [target] { return target->color.a; }, [target](float a) { target->color.a = a; });
}

// SetAlpha clamps, so a fade from 0 to 2 already shows full alpha halfway through.
TweenPtr FadeTo(CanvasGroup* target, float endAlpha, double duration) {
  return TweenFloat(
      target, endAlpha, duration, [target] { return target->alpha(); }, [target](float a) { target->SetAlpha(a); });
}

TweenPtr FillTo(Image* target, float endAmount, double duration) {
  return TweenFloat(
      target, endAmount, duration, [target] { return target->fillAmount(); },
      [target](float f) { target->SetFillAmount(f); });
}

}  // namespace ferry::platform
