/*
 * Takes text from a message handler and writes it into the InputField that Awake finds on the same
 * game object and makes non-interactive. Clicks and pointer exits are only logged. Text that
 * arrives while no field is held is logged and then dropped.
 */
#include "ferry/util/webgl_input_filed.h"

#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"

using ferry::platform::InputField;
namespace Log = ferry::platform::Log;
using ferry::platform::PointerEventData;

WebglInputFiled::WebglInputFiled() {
  // Senders match on this string, so renaming the method is harmless to them but changing the
  // string is not.
  RegisterMessageHandler("KeyboardInputEvent", [this](const std::string& value) { KeyboardInputEvent(value); });
}

void WebglInputFiled::Awake() {
  input = gameObject()->GetComponent<InputField>();
  if (InputField* field = input.get()) {
    // Touching the field must not open the platform's default keyboard.
    field->shouldHideMobileInput = true;
    field->interactable = false;
  }
}

void WebglInputFiled::OnPointerClick(const PointerEventData&) {
  Log::Info(LogFlag + " OnPointerClick @" + Describe());
}

void WebglInputFiled::OnPointerExit(const PointerEventData&) {
  Log::Info(LogFlag + " OnPointerExit  @" + Describe());
}

void WebglInputFiled::KeyboardInputEvent(const std::string& value) {
  Log::Info(LogFlag + " KeyboardInputEvent  value = " + value);
  if (InputField* field = input.get()) field->text = value;
}

void WebglInputFiled::ShowKeyboard(const std::string&, int32_t, bool, bool, const std::string&) {}

std::string WebglInputFiled::Describe() const {
  // Without a game object the name is empty, and the result starts with the space before the
  // bracket.
  std::string name = gameObject() ? gameObject()->name() : std::string();
  return name + " (" + TypeName() + ")";
}
