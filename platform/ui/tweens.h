#pragma once
// Fades and fills of the UI elements, played by the tween system of platform/tween.h (timing,
// sequences and ending as described there).

#include "ferry/platform/tween.h"

namespace ferry::platform {

class CanvasGroup;
class Image;

// Alpha of an image's colour, or of a group.
TweenPtr FadeTo(Image* target, float endAlpha, double duration);
TweenPtr FadeTo(CanvasGroup* target, float endAlpha, double duration);
// Fill amount of an image.
TweenPtr FillTo(Image* target, float endAmount, double duration);

}  // namespace ferry::platform
