#pragma once
// A one-line text input. On phones the front-end opens the platform keyboard when an interactable
// field is touched, with an extra input line above the keyboard unless that line is hidden.

#include <string>

#include "ferry/platform/component.h"

namespace ferry::platform {

class InputField : public Component {
 public:
  std::string text;
  bool interactable = true;
  bool shouldHideMobileInput = false;
};

}  // namespace ferry::platform
