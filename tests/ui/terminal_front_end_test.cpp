// The terminal front-end: screens drawn as lines when not on a terminal, dialogs answered unattended
// or by a key.

#include "ui/terminal_front_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "launch/launcher_scenes.h"
#include "platform/application.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/hot_update_form.h"
#include "ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;

class TerminalFrontEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
    out = std::tmpfile();
    BuildLauncherScreens();
  }
  void TearDown() override {
    std::fclose(out);
    EngineTest::TearDown();
  }
  std::string Output() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  TempDir dir;
  std::FILE* out = nullptr;
};

TEST_F(TerminalFrontEndTest, UnattendedAnswersPressTheChosenButton) {
  struct Case {
    TerminalFrontEnd::DialogAnswer answer;
    bool withCancel;
    const char* pressed;
  };
  using A = TerminalFrontEnd::DialogAnswer;
  for (const Case& c : std::vector<Case>{{A::Confirm, true, "confirm"}, {A::Cancel, true, "cancel"},
                                         {A::Cancel, false, "confirm"}}) {
    TerminalFrontEnd front(c.answer, out, -1);
    std::string pressed;
    PopoutHintForm::Instance()->Show("Network down", "Retry", "Quit", [&] { pressed = "confirm"; },
                                     [&] { pressed = "cancel"; }, c.withCancel);
    front.Tick(0);
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_EQ(front.lastDialog(), "Network down");
  }
  EXPECT_NE(Output().find("== Network down ==  [1] Retry  [2] Quit"), std::string::npos);
}

TEST_F(TerminalFrontEndTest, AKeyAnswersWhenAsked) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Ask, out, fds[0]);
  bool confirmed = false;
  PopoutHintForm::Instance()->Show("Go on?", "Yes", "", [&] { confirmed = true; }, nullptr, false);
  front.Tick(0);
  EXPECT_FALSE(confirmed);  // no key yet: the frame goes on
  ASSERT_EQ(write(fds[1], "1", 1), 1);
  front.Tick(0);
  EXPECT_TRUE(confirmed);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TerminalFrontEndTest, HintsAndDownloadLinesBecomeLines) {
  TerminalFrontEnd front(TerminalFrontEnd::DialogAnswer::Confirm, out, -1);
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetHint("Checking for updates", false);
  front.Tick(0);
  form->SetLoadingHint("Downloading Maps...  1.00M/4.00M...2.00M/s");
  form->SetProgress(0.25f);
  front.Tick(0);
  front.Tick(0);  // nothing new: nothing printed
  std::string text = Output();
  EXPECT_NE(text.find("Checking for updates\n"), std::string::npos);
  EXPECT_NE(text.find("[25%] Downloading Maps...  1.00M/4.00M...2.00M/s\n"), std::string::npos);
  EXPECT_EQ(text.find("Downloading Maps", text.find("Downloading Maps") + 1), std::string::npos);
}

}  // namespace
}  // namespace ferry::test
