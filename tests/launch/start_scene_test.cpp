// The start scene and the launcher entry's wait for the SDK, with a bridge the test answers for.

#include <gtest/gtest.h>

#include "ferry/launch/game_entry.h"
#include "ferry/launch/hot_update_download_handler.h"
#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/ui/text.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/bridge/nimbo_webgl.h"
#include "ferry/sdk/records/nimbo_sdk_error.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "tests/support/engine_fixture.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

// Keeps what the facade hands the SDK so that the test can answer as the Java side would.
class ScriptedBridge : public NimboWebGL {
 public:
  NimboNS::StringCallback ui;
  NimboNS::RecordCallback<NimboNS::InitSuccessResult> initOk;
  NimboNS::ErrorCallback initFailed;
  std::vector<std::string> events;
  int inits = 0;

  void setUIListener(const NimboNS::StringCallback& cb) override { ui = cb; }
  void init(const NimboNS::RecordCallback<NimboNS::InitSuccessResult>& ok, const NimboNS::ErrorCallback& failed) override {
    ++inits;
    initOk = ok;
    initFailed = failed;
  }
  NimboNS::NString getPuid() override { return std::string("puid-7"); }
  void logCustomEvent(const NimboNS::NString& name, const std::optional<NimboNS::JsonMap>&) override {
    events.push_back(name.value_or(""));
  }
};

// Stands in for the hot update: records that it was started.
class RecordingHandler : public HotUpdateDownloadHandler {
 public:
  explicit RecordingHandler(int* started) : started_(started) {}
  platform::FrameTask StartHotUpdate() override {
    ++*started_;
    co_return;
  }

 protected:
  int UnzipCodePage() const override { return 936; }

 private:
  int* started_;
};

class StartSceneTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GlobalSDKAdapter::ResetForTesting();
    NimboNS::NimboSdk::ResetForTesting();
    NimboNS::NimboSdk::SetFactory([this]() -> std::unique_ptr<NimboNS::NimboBase> {
      NimboNS::NimboBase::InitCallbackManager();
      auto b = std::make_unique<ScriptedBridge>();
      bridge = b.get();
      return b;
    });
    RegisterLauncherScenes();
  }
  void TearDown() override {
    NimboNS::NimboSdk::ResetForTesting();
    GlobalSDKAdapter::ResetForTesting();
    EngineTest::TearDown();
  }
  std::string ActiveScene() { return engine().ActiveScene()->name(); }

  ScriptedBridge* bridge = nullptr;
};

TEST_F(StartSceneTest, TheLoadSceneWaitsForTheSdksFirstInitialisation) {
  engine().LoadScene(kStartSceneName);
  Step();
  ASSERT_NE(bridge, nullptr);
  ASSERT_TRUE(bridge->ui);
  StepFrames(120);  // 2 s: the logo is over, the loading bar fills, the SDK has not answered
  EXPECT_EQ(ActiveScene(), kStartSceneName);
  EXPECT_TRUE(engine().FindObject("SplashCanvas/LoadingUI")->activeSelf());
  bridge->ui("GuidAgree");
  ASSERT_TRUE(bridge->initOk);
  StepFrames(60);
  EXPECT_EQ(ActiveScene(), kStartSceneName);  // agreed, still initialising
  bridge->initOk({});
  StepFrames(3);
  EXPECT_EQ(ActiveScene(), kLoadSceneName);
}

TEST_F(StartSceneTest, AFailedFirstInitialisationShowsThePanelAndStillHandsOver) {
  engine().LoadScene(kStartSceneName);
  Step();
  bridge->ui("GuidAgree");
  bridge->initFailed(NimboNS::NimboSDKError{});
  Step();
  platform::GameObject* panel = engine().FindObject("SplashCanvas/InitFailUI");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(panel->Find("Bottom/Content")->GetComponent<platform::Text>()->text, "初始化SDK失败，请尝试重启游戏");
  StepFrames(120);
  EXPECT_EQ(ActiveScene(), kLoadSceneName);
  EXPECT_FALSE(GlobalSDKAdapter::IsSDKInitSuccess);
}

class GameEntryTest : public StartSceneTest {
 protected:
  // The "Load" scene with an entry whose hot update only records that it ran.
  void StartLoad() {
    BuildLauncherScreens();
    platform::GameObject* o = platform::GameObject::Create("GameEntry");
    GameEntry* entry = o->AddComponent<GameEntry>();
    entry->SetDownloadHandler(std::make_unique<RecordingHandler>(&started));
    NimboNS::NimboSdk::getInstance();
  }
  int started = 0;
};

TEST_F(GameEntryTest, AnInitialisedSdkStartsTheHotUpdateAtOnce) {
  GlobalSDKAdapter::IsSDKInitSuccess = true;
  StartLoad();
  Step();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(bridge->inits, 0);
  EXPECT_EQ(bridge->events, (std::vector<std::string>{"gameStart", "hotpatch_start"}));
  EXPECT_EQ(HotUpdateForm::Instance()->puidText->text, "puid-7");
}

TEST_F(GameEntryTest, AFailedRetryAsksThePlayerUntilTheSdkComesUp) {
  GlobalSDKAdapter::IsSDKInitSuccess = false;
  StartLoad();
  Step();
  ASSERT_EQ(bridge->inits, 1);
  bridge->initFailed(NimboNS::NimboSDKError{});
  Step();
  PopoutHintForm* dialog = PopoutHintForm::Instance();
  ASSERT_TRUE(dialog->gameObject()->activeSelf());
  EXPECT_EQ(dialog->contentText->text, "网络连接失败，请确保网络畅通");
  EXPECT_EQ(dialog->confirmBtnText->text, "重试");
  EXPECT_EQ(dialog->cancelBtnText->text, "退出");
  StepFrames(10);
  EXPECT_EQ(started, 0);  // nothing goes on while the player decides
  dialog->OnClickConfirmBtn();
  ASSERT_EQ(bridge->inits, 2);
  bridge->initOk({});
  Step();
  Step();
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace ferry::test
