#pragma once
// A text label. State only; a front-end draws it.

#include <string>

#include "ferry/platform/component.h"
#include "ferry/platform/ui/color.h"

namespace ferry::platform {

enum class TextAlignment { Left, Center, Right };

class Text : public Component {
 public:
  std::string text;
  std::string fontName;  // empty: the front-end's default font
  Color color;
  float fontSize = 36;  // canvas reference units (see Canvas)
  // Horizontal, inside the object's rectangle; lines are centred vertically. Long texts wrap at
  // the rectangle's width.
  TextAlignment alignment = TextAlignment::Center;
};

}  // namespace ferry::platform
