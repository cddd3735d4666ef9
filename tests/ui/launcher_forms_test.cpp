// The launcher's screens: progress screen, hint dialog, flash hint and the localisation table.

#include <gtest/gtest.h>

#include <set>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "ferry/platform/preferences.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/text.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/hot_localization_data.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;
using Framework::Adapter::GlobalSDK::GlobalPrefersAdapter;

// Builds the launcher's screens in the test engine and checks the text, visibility and callbacks
// that a player would meet. Tests call Build when their preconditions are set, then Load if they
// need the localisation table, because the forms act differently before it arrives. The dialog
// holds the table, and the hint line, the button caption and the flash hint show its texts too.
// Time passes only by stepping frames, so the rolling phrases and the fade are checked by frame
// count.
class LauncherFormsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
  }
  // Kept out of SetUp because the language preference is read while the screens are created and
  // must be stored before that.
  void Build() { BuildLauncherScreens(); }
  PopoutHintForm* dialog() { return PopoutHintForm::Instance(); }
  HotUpdateForm* form() { return HotUpdateForm::Instance(); }
  std::string Caption() { return form()->gameObject()->Find("Bg/CustomServiceBtn/Text")->GetComponent<platform::Text>()->text; }
  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on with no table
  // loaded.
  void Load(const std::string& json) {
    HotLocalizationData data;
    ASSERT_TRUE(ReadHotLocalizationData(json, data));
    dialog()->InitLocalizaton(data);
  }
  bool CancelShown() { return dialog()->cancelBtnObj->activeSelf(); }

  TempDir dir;
};

// The property names vary in case on purpose of the checks below, which expect them to be read
// alike. SYSTEM_581 appears twice so that the winning entry can be seen.
constexpr const char* kTexts = R"({"fontname":"Sans","FONTSIZERATE":1.25,"Items":[
  {"key":"SYSTEM_586","value":"Check failed"},{"KEY":"SYSTEM_535","Value":"Retry"},
  {"key":"SYSTEM_533","value":"Quit"},{"key":"SYSTEM_532","value":"OK"},
  {"key":"SYSTEM_581","value":"first"},{"key":"SYSTEM_581","value":"Downloading {0}"},
  {"key":"GENERAL_BTN_1","value":"Help"},{"key":"SYSTEM_315","value":"Copied"}]})";

// A missing value, 0 and 2 become 3, while 1, 3 and 7 stay as stored. The caption is "Contact Us"
// exactly where the result is 3.
TEST_F(LauncherFormsTest, LanguagePreferenceIsNormalisedWhenTheScreenIsCreated) {
  struct Case {
    std::optional<int> stored;
    int after;
    bool contactUs;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 3, true}, {0, 3, true}, {1, 1, false}, {2, 3, true},
                                         {3, 3, true}, {7, 7, false}}) {
    SCOPED_TRACE(c.stored.value_or(-100));
    // Drops the screens of the previous round, so that Build creates new ones and the preference
    // is read again.
    engine().Reset();
    // Without this the case with nothing stored could find a value left by an earlier run.
    platform::Preferences::DeleteKey("locallanguage");
    if (c.stored) GlobalPrefersAdapter::SetPrefers_Int("locallanguage", *c.stored);
    Build();
    EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Int("locallanguage"), c.after);
    EXPECT_EQ(Caption() == "Contact Us", c.contactUs);
  }
}

// Before loading, a key is shown as it is and an empty label falls back to a built-in Chinese
// word. Afterwards keys are looked up, an empty confirm label becomes the text of SYSTEM_532, and
// an unknown key shows as empty.
TEST_F(LauncherFormsTest, DialogShowsKeysLiterallyUntilTheTableIsLoaded) {
  Build();
  int confirmed = 0, cancelled = 0;
  dialog()->Show("SYSTEM_586", "SYSTEM_535", "SYSTEM_533", [&] { ++confirmed; }, [&] { ++cancelled; }, true);
  EXPECT_EQ(dialog()->contentText->text, "SYSTEM_586");
  EXPECT_EQ(dialog()->confirmBtnText->text, "SYSTEM_535");
  EXPECT_EQ(dialog()->cancelBtnText->text, "SYSTEM_533");
  dialog()->Show("x", "", "", nullptr, nullptr, true);
  EXPECT_EQ(dialog()->confirmBtnText->text, "确认");
  EXPECT_EQ(dialog()->cancelBtnText->text, "取消");

  Load(kTexts);
  EXPECT_EQ(Caption(), "Help");  // the table's arrival renames the customer-service button
  dialog()->Show("SYSTEM_586", "", "SYSTEM_533", [&] { ++confirmed; }, [&] { ++cancelled; }, true);
  EXPECT_EQ(dialog()->contentText->text, "Check failed");
  EXPECT_EQ(dialog()->confirmBtnText->text, "OK");
  EXPECT_TRUE(CancelShown());
  // A click runs the matching callback once and also hides the dialog, so the next check has to
  // call Show again.
  dialog()->OnClickCancelBtn();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(dialog()->gameObject()->activeSelf());
  // The last argument decides whether there is a cancel button.
  dialog()->Show("SYSTEM_586", "SYSTEM_535", "", [&] { ++confirmed; }, nullptr, false);
  EXPECT_FALSE(CancelShown());
  dialog()->OnClickConfirmBtn();
  EXPECT_EQ(confirmed, 1);
  dialog()->Show("NO_SUCH_KEY", "", "", nullptr, nullptr, false);
  EXPECT_EQ(dialog()->contentText->text, "");
}

// An empty list of values counts as none: the placeholder {0} stays in the text instead of being
// replaced by nothing.
TEST_F(LauncherFormsTest, LookupsFormatOnlyWhenValuesAreGiven) {
  Build();
  EXPECT_EQ(dialog()->GetLocalizationString("SYSTEM_581"), "");  // not loaded yet
  Load(kTexts);
  EXPECT_EQ(dialog()->currentFontSize(), 1.25f);
  EXPECT_EQ(dialog()->GetLocalizationString("SYSTEM_581"), "Downloading {0}");  // the later duplicate wins
  std::vector<platform::FormatArg> none;
  EXPECT_EQ(dialog()->GetLocalizationString("SYSTEM_581", std::span<const platform::FormatArg>(none)), "Downloading {0}");
  const std::string maps = "Maps";
  std::vector<platform::FormatArg> one{maps};
  EXPECT_EQ(dialog()->GetLocalizationString("SYSTEM_581", std::span<const platform::FormatArg>(one)), "Downloading Maps");

  // The flag says whether the text is a key to look up or a sentence to show unchanged; an empty
  // key clears the line.
  form()->SetHint("SYSTEM_586", true);
  EXPECT_EQ(form()->hintText->text, "Check failed");
  form()->SetHint("A plain sentence.", false);
  EXPECT_EQ(form()->hintText->text, "A plain sentence.");
  form()->SetHint("", true);
  EXPECT_EQ(form()->hintText->text, "");
}

// Tests that a control character in a name from a server (a NUL, a terminal escape) shows in a
// dialog as its escape, whichever way the name reaches the text, while the dialog's own line
// breaks stay.
TEST_F(LauncherFormsTest, ControlCharactersInDialogTextsShowAsEscapes) {
  using namespace std::string_literals;
  Build();
  Load(kTexts);
  // The s suffix keeps the length, so the text goes on past the NUL; a plain literal would end at
  // "Tex".
  const std::string name = "Tex\0ture\x1b[2J"s;
  std::vector<platform::FormatArg> values{name};
  // The name arrives in three ways: as a format value here, then as the detail under a localised
  // text, then inside a literal message.
  dialog()->Show("SYSTEM_581", "", "", nullptr, nullptr, false, std::span<const platform::FormatArg>(values));
  EXPECT_EQ(dialog()->contentText->text, "Downloading Tex\\x00ture\\x1B[2J");
  dialog()->ShowWithDetail("SYSTEM_586", name + ": damaged\nMaps: damaged", "", "", nullptr, nullptr, false);
  EXPECT_EQ(dialog()->contentText->text, "Check failed\nTex\\x00ture\\x1B[2J: damaged\nMaps: damaged");
  dialog()->ShowLiteral(kDialogCodeRefused, "The game's code was refused.\n" + name, "Quit", nullptr);
  EXPECT_EQ(dialog()->contentText->text, "The game's code was refused.\nTex\\x00ture\\x1B[2J");
}

// Only neighbouring phrases must differ; a phrase may return later. 200 changes give all nine
// ample chance to appear.
TEST_F(LauncherFormsTest, RollingPhrasesVisitAllNineAndNeverRepeat) {
  Build();
  std::set<std::string> seen;
  std::string last;
  for (int i = 0; i < 200; ++i) {
    // At 60 frames a second, 271 frames are about 4.52 s, enough for one change in each round.
    StepFrames(271);  // a little over 4.5 s
    ASSERT_TRUE(form()->lastFunnyWordsKey());
    std::string key = *form()->lastFunnyWordsKey();
    EXPECT_NE(key, last);
    last = key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 9u);
}

// Copying an empty id leaves the clipboard empty, yet the hint still flashes.
TEST_F(LauncherFormsTest, CopyButtonCopiesAndFlashesAHintThatFades) {
  Build();
  Load(kTexts);
  form()->puidText->text = "";
  form()->OnClickCopyBtn();
  EXPECT_EQ(platform::Application::Clipboard(), "");
  FlashHintForm* flash = FlashHintForm::Instance();
  EXPECT_TRUE(flash->gameObject()->activeSelf());
  EXPECT_EQ(flash->hintText->text, "Copied");
  StepFrames(30);  // 0.5 s into the fade, a second message starts it again at full alpha
  flash->ShowHint("again");
  EXPECT_FLOAT_EQ(flash->_canvasGroup->alpha(), 1.0f);
  // 110 frames after the first hint but 80 after the second. The check below shows that a fade is
  // over by 100 frames, so still being visible here proves that the second message restarted it.
  StepFrames(80);
  EXPECT_TRUE(flash->gameObject()->activeSelf());
  StepFrames(20);
  EXPECT_FALSE(flash->gameObject()->activeSelf());
}

}  // namespace
}  // namespace ferry::test
