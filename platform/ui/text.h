#pragma once
// A text label. State only; a front-end draws it.

#include <string>

#include "ferry/platform/color.h"
#include "ferry/platform/component.h"

namespace ferry::platform {

enum class TextAlignment { Left, Center, Right };

class Text : public Component {
 public:
  std::string text;
  std::string fontName;  // empty: the front-end's default font
  Color color;
  float fontSize = 36;  // canvas reference units (see Canvas)
  // A text that wrapped at its rectangle's width is still taller than the rectangle shrinks, but
  // not below this size (nor below fontSize); what still does not fit is cut after the last line
  // that does, which ends in an ellipsis.
  float minFontSize = 24;
  // Horizontal, inside the object's rectangle, line by line; the lines are centred vertically.
  TextAlignment alignment = TextAlignment::Center;
};

}  // namespace ferry::platform
