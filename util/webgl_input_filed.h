#pragma once
// WebglInputFiled: companion of a text input field for builds where the platform supplies its own
// on-screen keyboard. Here it keeps the field passive (no default keyboard, no extra input line)
// and takes text pushed into it by the keyboard bridge, which calls "KeyboardInputEvent" by name.

#include <cstdint>
#include <string>

#include "ferry/platform/component.h"
#include "ferry/platform/ui/input_field.h"
#include "ferry/platform/ui/pointer_event.h"

class WebglInputFiled : public ferry::platform::Component,
                        public ferry::platform::PointerClickHandler,
                        public ferry::platform::PointerExitHandler {
 public:
  static inline const std::string LogFlag = "WebglInputFiled";

  WebglInputFiled();

  void OnPointerClick(const ferry::platform::PointerEventData& eventData) override;
  void OnPointerExit(const ferry::platform::PointerEventData& eventData) override;

  // Replaces the field's whole text with value.
  void KeyboardInputEvent(const std::string& value);
  // Nothing to open on this platform; kept for the game's code that calls it.
  void ShowKeyboard(const std::string& defaultValue, int32_t maxLength, bool multiple, bool confirmHold,
                    const std::string& confirmType);

  void Awake() override;

 private:
  // "Name (Type)", how the engine prints a component.
  std::string Describe() const;

  ferry::platform::Ref<ferry::platform::InputField> input;
};
