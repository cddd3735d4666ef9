#pragma once
// A text label. State only; a front-end draws it.

#include <string>

#include "platform/component.h"
#include "platform/ui/color.h"

namespace ferry::platform {

class Text : public Component {
 public:
  std::string text;
  std::string fontName;  // empty: the front-end's default font
  Color color;
};

}  // namespace ferry::platform
