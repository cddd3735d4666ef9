/*
 * Attaches the helper to a game object, with or without an InputField beside it, and checks the
 * field's flags and text together with the exact log. Pointer events are called directly, while
 * keyboard text also goes through SendMessage, which finds the method by its name. Where a field
 * takes part it is added before the helper, so it is already there when the helper arrives.
 */
#include "ferry/util/webgl_input_filed.h"

#include <gtest/gtest.h>

#include "ferry/platform/game_object.h"
#include "tests/support/engine_fixture.h"

namespace {

using ferry::platform::GameObject;
using ferry::platform::InputField;
using ferry::platform::PointerEventData;

class WebglInputFiledTest : public ferry::test::EngineTest {};

// Tests that attaching the helper is enough to make the field non-interactable, and that pointer
// events then add log lines without changing it. The whole log is compared, so one extra line, or
// the loss of the double space after OnPointerExit, fails the test.
TEST_F(WebglInputFiledTest, ClickLogsAndLeavesTheFieldPassive) {
  GameObject* object = GameObject::Create("NameInput");
  InputField* field = object->AddComponent<InputField>();
  auto* helper = object->AddComponent<WebglInputFiled>();
  EXPECT_TRUE(field->shouldHideMobileInput);
  EXPECT_FALSE(field->interactable);

  helper->OnPointerClick(PointerEventData{});
  helper->OnPointerExit(PointerEventData{});
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"WebglInputFiled OnPointerClick @NameInput (WebglInputFiled)",
                                                   "WebglInputFiled OnPointerExit  @NameInput (WebglInputFiled)"}));
  EXPECT_FALSE(field->interactable);
  EXPECT_TRUE(field->text.empty());
}

// Tests that text pushed by the keyboard bridge, by name, replaces the field's text; an empty
// value clears it.
TEST_F(WebglInputFiledTest, KeyboardInputReplacesTheText) {
  GameObject* object = GameObject::Create("NameInput");
  InputField* field = object->AddComponent<InputField>();
  object->AddComponent<WebglInputFiled>();
  field->text = "old";
  object->SendMessage("KeyboardInputEvent", "玩家 1");
  EXPECT_EQ(field->text, "玩家 1");
  object->SendMessage("KeyboardInputEvent", "");
  EXPECT_EQ(field->text, "");
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"WebglInputFiled KeyboardInputEvent  value = 玩家 1",
                                                   "WebglInputFiled KeyboardInputEvent  value = "}));
}

// Tests that the field is optional: the value is logged and goes no further, and ShowKeyboard adds
// no line here.
TEST_F(WebglInputFiledTest, KeyboardInputWithoutAFieldOnlyLogs) {
  GameObject* object = GameObject::Create("Label");
  auto* helper = object->AddComponent<WebglInputFiled>();
  helper->KeyboardInputEvent("abc");
  helper->ShowKeyboard("", 10, false, false, "Done");
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"WebglInputFiled KeyboardInputEvent  value = abc"}));
}

}  // namespace
