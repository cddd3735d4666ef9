/*
 * Calls Click directly, with no frame step between, and judges the button by what its listeners
 * leave behind: a click counter in the first test, an ordered list of names in the second.
 */
#include "ferry/platform/ui/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class ButtonTest : public test::EngineTest {};

TEST_F(ButtonTest, ClickRunsListenersOnlyWhileInteractableAndActive) {
  GameObject* object = GameObject::Create("ConfirmBtn");
  Button* button = object->AddComponent<Button>();
  int clicks = 0;
  button->AddListener([&] { ++clicks; });
  // Adds 100 rather than 1, so a removed listener that still ran would give 101 instead of 1.
  auto removed = button->AddListener([&] { clicks += 100; });
  button->RemoveListener(removed);

  button->Click();
  EXPECT_EQ(clicks, 1);
  // Each condition is switched off alone, with the one before restored, so every one of the three
  // must block the click by itself.
  button->interactable = false;
  button->Click();
  button->interactable = true;
  object->SetActive(false);
  button->Click();
  object->SetActive(true);
  button->SetEnabled(false);
  button->Click();
  EXPECT_EQ(clicks, 1);
}

// Tests that listeners may remove themselves or later listeners, and that one that switches the
// scene (destroying the button at once) ends the click safely.
TEST_F(ButtonTest, ListenersMayRemoveThemselvesOrDestroyTheButton) {
  engine().RegisterSceneTemplate("Next", [](Scene&) {});
  Button* button = GameObject::Create("Btn")->AddComponent<Button>();
  std::vector<std::string> calls;
  // Declared before the listeners, which capture them by reference and read the ids only at click
  // time, after AddListener has filled them in.
  Button::ListenerId self = 0, later = 0;
  self = button->AddListener([&] {
    calls.push_back("self");
    button->RemoveListener(self);
  });
  button->AddListener([&] {
    calls.push_back("remover");
    button->RemoveListener(later);
  });
  later = button->AddListener([&] { calls.push_back("later"); });
  // The exception must end up in the log and not stop the listener after it.
  button->AddListener([&] { throw std::runtime_error("boom"); });
  button->AddListener([&] { calls.push_back("after throw"); });
  button->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "remover", "after throw"}));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
  // Five were added, and "self" and "later" removed: 5 - 2 = 3, so throwing does not unregister a
  // listener.
  EXPECT_EQ(button->ListenerCount(), 3u);

  calls.clear();
  button->RemoveAllListeners();
  button->AddListener([&] {
    calls.push_back("switch");
    engine().LoadScene("Next");
  });
  button->AddListener([&] { calls.push_back("too late"); });
  button->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"switch"}));
}

}  // namespace
}  // namespace ferry::platform
