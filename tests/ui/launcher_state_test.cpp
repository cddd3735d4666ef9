// The launcher's state as its readers see it: the forms write it, a StateWatch raises each change
// once, and a dialog is answered through the state's actions, whatever the scene's labels and
// buttons are called or say.

#include "ferry/ui/launcher_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "ferry/platform/ui/text.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;

class Recording : public LauncherListener {
 public:
  void OnPlayer(const std::string& puid) override { lines.push_back("player " + puid); }
  void OnStep(const StepEvent& step) override { lines.push_back("step " + step.key + " " + step.text); }
  void OnLoading(const LoadingEvent& l) override {
    lines.push_back("loading " + l.line + " " + std::to_string(static_cast<int>(l.fill * 100)));
  }
  void OnFlashHint(const std::string& text) override { lines.push_back("flash " + text); }
  void OnDialog(const DialogEvent& d, const DialogReply& r) override {
    std::string line = "dialog " + d.key + " " + d.text;
    for (const auto& b : d.buttons) line += " [" + b + "]";
    lines.push_back(line);
    reply = r;
  }
  void OnDialogClosed() override { lines.push_back("closed"); }

  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;
  DialogReply reply;
};

class LauncherStateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
    BuildLauncherScreens();
  }
  // Frames as a host steps them, the watch polled after each.
  std::vector<std::string> Frames(int n = 5) {
    for (int i = 0; i < n; ++i) {
      Step();
      watch.Poll(heard);
    }
    return heard.Take();
  }

  TempDir dir;
  StateWatch watch;
  Recording heard;
};

using Lines = std::vector<std::string>;

// Tests that each change the forms make is raised once however many frames follow, that a write
// changing nothing and a label changed behind the form's back raise nothing, and that the state
// alone, with no screen in the scene, is what the watch reads.
TEST_F(LauncherStateTest, EachChangeIsRaisedOnceFromTheStateNotTheScreen) {
  HotUpdateForm* form = HotUpdateForm::Instance();
  EXPECT_EQ(Frames(), (Lines{"loading  0"})) << "the new screen's empty bar";
  struct Case {
    const char* name;
    std::function<void()> change;
    Lines heard;
  };
  const std::vector<Case> cases = {
      {"player", [&] { form->SetPuid("p-7"); }, {"player p-7"}},
      {"hint", [&] { form->SetHint("Checking", false); }, {"step  Checking"}},
      {"the same hint", [&] { form->SetHint("Checking", false); }, {}},
      {"a key without a table", [&] { form->SetHint("SYSTEM_574", true); }, {}},
      {"line and fill in one frame", [&] {
         form->SetLoadingHint("Maps 1/4");
         form->SetProgress(0.25f);
         form->SetProgress(0.5f);
       }, {"loading Maps 1/4 50"}},
      {"the labels written directly", [&] {
         form->hintText->text = "elsewhere";
         form->loadingText->text = "elsewhere";
         form->puidText->text = "elsewhere";
       }, {}},
      {"flash hint", [&] { FlashHintForm::Instance()->ShowHint("Copied"); }, {"flash Copied"}},
      {"the same flash hint again", [&] { FlashHintForm::Instance()->ShowHint("Copied"); }, {}},
      {"no screen at all", [&] {
         engine().Reset();
         ASSERT_EQ(engine().FindObjectOfType<HotUpdateForm>(true), nullptr);
         LauncherState::Get().SetStep("SYSTEM_580", "Unpacked");
         LauncherState::Get().SetFill(1);
       }, {"step SYSTEM_580 Unpacked", "loading  100"}},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(Frames(), c.heard) << c.name;
  }
}

// Tests that a dialog's event names its dialog by key, and that its reply runs the button's action
// through the state once, even with the scene's buttons renamed so that no path finds them; a
// dialog shown over another replaces it, and the first one's reply presses nothing.
TEST_F(LauncherStateTest, ADialogCarriesItsKeyAndIsAnsweredThroughTheState) {
  PopoutHintForm* dialog = PopoutHintForm::Instance();
  for (const char* button : {"Bottom/BtnRoot/ConfirmBtn", "Bottom/BtnRoot/CancelBtn"})
    dialog->gameObject()->Find(button)->SetName("Moved");
  Frames();
  std::string ran;
  auto note = [&](std::string what) { return [&ran, what] { ran = what; }; };
  struct Case {
    const char* name;
    std::function<void()> show;
    std::string event;
    size_t button;
    std::string ran;
  };
  const std::vector<Case> cases = {
      {"localised", [&] { dialog->Show("SYSTEM_586", "SYSTEM_535", "SYSTEM_533", note("retry"), note("quit"), true); },
       "dialog SYSTEM_586 SYSTEM_586 [SYSTEM_535] [SYSTEM_533]", 1, "quit"},
      {"a message of its own", [&] {
         dialog->ShowAs(kDialogSdkInitFailed, "网络连接失败", "重试", "退出", note("retry"), note("quit"), true);
       }, "dialog LAUNCHER_SDK_INIT_FAILED 网络连接失败 [重试] [退出]", 0, "retry"},
      {"with a detail",
       [&] { dialog->ShowWithDetail("SYSTEM_584", "Maps: damaged", "", "", note("again"), nullptr, false); },
       "dialog SYSTEM_584 SYSTEM_584\nMaps: damaged [确认]", 0, "again"},
      {"literal", [&] { dialog->ShowLiteral(kDialogPackageDamaged, "damaged", "Quit", note("quit")); },
       "dialog LAUNCHER_PACKAGE_DAMAGED damaged [Quit]", 0, "quit"},
  };
  for (const Case& c : cases) {
    ran.clear();
    c.show();
    EXPECT_EQ(Frames(), (Lines{c.event})) << c.name;
    DialogReply reply = heard.reply;
    EXPECT_FALSE(reply(2)) << c.name << ": no third button";
    ASSERT_TRUE(reply(c.button)) << c.name;
    EXPECT_EQ(ran, c.ran) << c.name;
    EXPECT_FALSE(dialog->gameObject()->activeSelf()) << c.name;
    EXPECT_FALSE(reply(0)) << c.name << ": answered twice";
    EXPECT_EQ(Frames(), (Lines{"closed"})) << c.name;
  }

  dialog->Show("SYSTEM_582", "SYSTEM_535", "SYSTEM_536", note("first"), note("quit"), true);
  Frames();
  DialogReply first = heard.reply;
  dialog->Show("SYSTEM_586", "SYSTEM_535", "SYSTEM_533", note("second"), note("quit"), true);
  EXPECT_EQ(Frames(), (Lines{"closed", "dialog SYSTEM_586 SYSTEM_586 [SYSTEM_535] [SYSTEM_533]"}));
  ran.clear();
  EXPECT_FALSE(first(0)) << "the replaced dialog's reply";
  EXPECT_TRUE(heard.reply(0));
  EXPECT_EQ(ran, "second");
}

}  // namespace
}  // namespace ferry::test
