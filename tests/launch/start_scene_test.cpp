// The start scene and the launcher entry's wait for the SDK, with a bridge the test answers for.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ferry/launch/game_entry.h"
#include "ferry/launch/hot_update_download_handler.h"
#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/ui/text.h"
#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/bridge/nimbo_webgl.h"
#include "ferry/sdk/records/nimbo_sdk_error.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/java_fixture.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;
using platform::Json;

// Keeps what the facade hands the SDK so that the test can answer as the Java side would.
class ScriptedBridge : public NimboWebGL {
 public:
  NimboNS::StringCallback ui;
  NimboNS::RecordCallback<NimboNS::InitSuccessResult> initOk;
  NimboNS::ErrorCallback initFailed;
  std::vector<std::string> events;
  int inits = 0;

  int uiListeners = 0;

  void setUIListener(const NimboNS::StringCallback& cb) override {
    ++uiListeners;
    ui = cb;
  }
  void init(const NimboNS::RecordCallback<NimboNS::InitSuccessResult>& ok, const NimboNS::ErrorCallback& failed) override {
    ++inits;
    initOk = ok;
    initFailed = failed;
  }
  NimboNS::NString getPuid() override { return std::string("puid-7"); }
  void logCustomEvent(const NimboNS::NString& name, const std::optional<NimboNS::JsonMap>&) override {
    events.push_back(name.value_or(""));
  }
  void logCustomEventJson(const NimboNS::NString& name, NimboNS::JsonMapText) override {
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

// While the bridge still prepares its first calls elsewhere, the start scene holds the SDK's
// start back, a frame at a time, for at most 2 s of frame time; the logo plays meanwhile.
struct HeldStartCase {
  const char* name;
  int readyFromFrame;  // 0: never
  int startFrame;      // the frame whose Start or check makes the SDK's first calls
  int slack;           // frames either side (the clock's sums of 1/60 s round either way)
};
void PrintTo(const HeldStartCase& c, std::ostream* os) { *os << c.name; }

class HeldStartTest : public StartSceneTest, public ::testing::WithParamInterface<HeldStartCase> {};

TEST_P(HeldStartTest, TheSdkStartsOnceTheBridgeIsReady) {
  const HeldStartCase& c = GetParam();
  int frame = 0;
  NimboNS::NimboSdk::SetReadinessProbe([&] { return c.readyFromFrame > 0 && frame >= c.readyFromFrame; });
  engine().LoadScene(kStartSceneName);
  int startedAt = 0;
  for (frame = 1; frame <= 200; ++frame) {
    Step();
    if (bridge && !startedAt) startedAt = frame;
  }
  EXPECT_GE(startedAt, c.startFrame - c.slack);
  EXPECT_LE(startedAt, c.startFrame + c.slack);
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->uiListeners, 1);
  bridge->ui("GuidAgree");
  EXPECT_EQ(bridge->inits, 1);
}

INSTANTIATE_TEST_SUITE_P(Readiness, HeldStartTest,
                         ::testing::Values(HeldStartCase{"readyAtOnce", 1, 1, 0}, HeldStartCase{"readyOnFrame6", 6, 6, 0},
                                           HeldStartCase{"neverReady", 0, 121, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start scene on the SDK's Java side (the recording double) through a real VM, as the
// desktop host runs it: the bridge prepares its classes off the main thread, and the SDK's first
// calls, their log lines and the answers keep the order they have without the preparation.
class JavaStartSceneTest : public JavaTest {
 protected:
  void SetUp() override {
    JavaTest::SetUp();
    GlobalSDKAdapter::ResetForTesting();
    NimboNS::NimboSdk::ResetForTesting();
    NimboNS::NimboCallbackManager::ResetForTesting();
    NimboNS::NimboAndroid::ReleaseBridgeClassForTesting();
    RegisterLauncherScenes();
  }
  void TearDown() override {
    NimboNS::NimboSdk::ResetForTesting();
    NimboNS::NimboCallbackManager::ResetForTesting();
    NimboNS::NimboAndroid::ReleaseBridgeClassForTesting();
    GlobalSDKAdapter::ResetForTesting();
    JavaTest::TearDown();
  }
};

TEST_F(JavaStartSceneTest, TheSdksFirstCallsComeInOrderOnTheMainThreadAfterThePreparation) {
  constexpr const char* kUI = "com.mobile_sdk.ui.plugin.GamePlugin";
  constexpr const char* kBridge = "com.game_engine_bridge.NimboEnginePlugin";
  ScriptReply(kUI, "showGuidPageView", "NimboManager", "UIListener", "GuidAgree", true);
  ScriptReply(kBridge, "init", "NimboManager", "sdkInitSuccess", "{}", true);
  (void)TakeInitialised();
  NimboNS::NimboAndroid::Install();
  engine().LoadScene(kStartSceneName);
  Step();
  // Whether the first frame found the preparation done or not, the SDK starts once it is.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!NimboNS::NimboAndroid::JavaSidePrepared() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(NimboNS::NimboAndroid::JavaSidePrepared());
  ASSERT_TRUE(RunUntil([] { return GlobalSDKAdapter::IsInit; }));
  EXPECT_TRUE(GlobalSDKAdapter::IsSDKInitSuccess);

  Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 3u) << calls.dump();
  const char* expected[][2] = {{kUI, "setUIListener"}, {kUI, "showGuidPageView"}, {kBridge, "init"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i]["class"], expected[i][0]);
    EXPECT_EQ(calls[i]["method"], expected[i][1]);
    EXPECT_EQ(calls[i]["thread"], "main");
  }
  Json initialised = TakeInitialised();
  ASSERT_EQ(initialised.size(), 2u) << "each class once: " << initialised.dump();
  for (const auto& i : initialised) EXPECT_EQ(i["thread"], "ferry-native") << initialised.dump();

  std::vector<std::string> sdkLines;
  for (const std::string& t : log.Texts()) {
    for (const char* prefix : {"static NimboAndroid", "InitCallbackManager", "UIListener", "[NimboSDK]", "[GlobalSDKAdapter]"})
      if (t.rfind(prefix, 0) == 0) sdkLines.push_back(t);
  }
  EXPECT_EQ(sdkLines, (std::vector<std::string>{"static NimboAndroid", "InitCallbackManager", "static NimboAndroid success",
                                                "UIListener:GuidAgree", "[NimboSDK]:引导页点击同意",
                                                "[GlobalSDKAdapter] InitSDK", "static NimboAndroid init",
                                                "static NimboAndroid _init -1", "static NimboAndroid _init -2",
                                                "static NimboAndroid _init -3", "[NimboSDK]: nimbo sdk init success."}));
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
