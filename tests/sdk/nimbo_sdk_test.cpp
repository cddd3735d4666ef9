/*
 * Exercises the process-wide bridge holder, the callback receiver it sets up in the engine, and
 * the web bridge whose operations do nothing. The fixture clears the holder and the receiver's
 * static state on a fresh engine, so the first getInstance call in a test is the one that builds
 * the bridge. Tests step frames by hand, because removal of duplicate receivers is only observable
 * after a frame. The timestamp test touches no engine state and therefore runs without the
 * fixture.
 */
#include "ferry/sdk/bridge/nimbo_sdk.h"

#include <gtest/gtest.h>

#include "ferry/platform/engine.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_webgl.h"
#include "tests/support/engine_fixture.h"

namespace ferry::test {
namespace {

using namespace NimboNS;  // NOLINT

class NimboSdkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    NimboSdk::ResetForTesting();
    NimboCallbackManager::ResetForTesting();
  }
  void TearDown() override {
    NimboSdk::ResetForTesting();
    EngineTest::TearDown();
  }
  // Counts root objects by name over the loaded scenes, each match adding 1. A receiver component
  // on an object with another name, such as "Bare" below, does not show up here.
  size_t Receivers() {
    size_t n = 0;
    for (auto* scene : engine().LoadedScenes())
      for (auto* root : scene->roots()) n += root->name() == "NimboManager";
    return n;
  }
};

// Tests that the holder is built once, and with it the one receiver, which survives scene changes.
TEST_F(NimboSdkTest, FirstGetInstanceBuildsTheBridgeAndTheReceiverOnce) {
  EXPECT_FALSE(NimboSdk::HasInstance());
  NimboBase* first = &NimboSdk::getInstance();
  NimboBase* second = &NimboSdk::getInstance();
  EXPECT_EQ(first, second);
  EXPECT_NE(dynamic_cast<NimboWebGL*>(first), nullptr);  // no Java side configured
  // Exactly one log entry after two getInstance calls shows that the second call returned the
  // bridge without running the start-up again.
  EXPECT_EQ(log.Count("InitCallbackManager"), 1u);
  EXPECT_EQ(log.Count("PluginSDK-version-1.0.0"), 1u);
  EXPECT_EQ(Receivers(), 1u);
  auto* receiver = NimboCallbackManager::Instance();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->gameObject()->scene(), engine().PersistentScene());
}

// Tests that a receiver placed in a scene by hand keeps the role: the start-up warns and makes no
// second one, and later duplicates remove themselves.
TEST_F(NimboSdkTest, DuplicateReceiverRemovesItselfAndTheFirstKeepsReceiving) {
  auto* placed = platform::GameObject::Create("NimboManager");
  // The component takes the role as soon as it is added: Instance() already answers with it before
  // a frame has run and before the holder exists.
  auto* original = placed->AddComponent<NimboCallbackManager>();
  ASSERT_EQ(NimboCallbackManager::Instance(), original);
  NimboSdk::getInstance();
  EXPECT_EQ(NimboCallbackManager::Instance(), original);
  EXPECT_TRUE(log.Contains(platform::LogLevel::Warning, "NimboCallbackManager"));
  // The role is checked both before and after a frame, so a change of receiver that waits for the
  // frame would be noticed too.
  Step();
  EXPECT_EQ(NimboCallbackManager::Instance(), original);
  EXPECT_EQ(Receivers(), 1u);
  std::string ui;
  NimboCallbackManager::callbackTypeDelegate = [&](const std::string& t) { ui = t; };
  // The message name picks the handler and the payload reaches the delegate unchanged, which
  // proves that the surviving receiver still dispatches.
  placed->SendMessage("UIListener", "GuidAgree");
  EXPECT_EQ(ui, "GuidAgree");

  // A duplicate added later in a scene goes too, and its object with it unless it carries more.
  struct Other : platform::Component {};
  // Held weakly because the object is expected to be destroyed in the next frame; expired() can be
  // asked afterwards, while a raw pointer would dangle.
  auto bare = platform::GameObject::Create("Bare")->Weak();
  bare.lock()->AddComponent<NimboCallbackManager>();
  auto* busy = platform::GameObject::Create("Busy");
  busy->AddComponent<NimboCallbackManager>();
  // The second component is what saves this object: after the frame "Busy" is still found with
  // Other on it, and only the duplicate receiver is gone.
  busy->AddComponent<Other>();
  Step();
  EXPECT_TRUE(bare.expired());
  ASSERT_EQ(engine().FindObject("Busy"), busy);
  EXPECT_EQ(busy->GetComponent<NimboCallbackManager>(), nullptr);
  EXPECT_NE(busy->GetComponent<Other>(), nullptr);
  EXPECT_EQ(NimboCallbackManager::Instance(), original);
}

TEST_F(NimboSdkTest, FactoryChoosesTheBridge) {
  struct Marked : NimboWebGL {};
  int built = 0;
  NimboSdk::SetFactory([&] {
    ++built;
    // A factory replaces the whole building step, so this one sets up the receiver itself before
    // it hands over the bridge.
    NimboBase::InitCallbackManager();
    return std::make_unique<Marked>();
  });
  EXPECT_NE(dynamic_cast<Marked*>(&NimboSdk::getInstance()), nullptr);
  NimboSdk::getInstance();
  EXPECT_EQ(built, 1);
}

TEST(NimboSdkTimeStamp, RoundsHalvesToEven) {
  struct Case {
    double seconds;
    int64_t expect;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {0.49, 0}, {2.51, 3}, {1700000000.5, 1700000000}};
  for (auto c : cases) EXPECT_EQ(NimboSdk::TimeStampFromSeconds(c.seconds), c.expect) << c.seconds;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The expected value is cut to whole seconds and the clock is read again for the actual one, so
  // two seconds of slack cover rounding and a tick in between.
  EXPECT_NEAR(static_cast<double>(NimboSdk::GetTimeStamp()), static_cast<double>(now), 2.0);
}

// Tests the do-nothing bridge: no callback ever, empty values, and the three refused operations.
TEST_F(NimboSdkTest, WebGLAnswersNothing) {
  NimboWebGL web;
  bool called = false;
  web.init([&](const InitSuccessResult&) { called = true; }, [&](const NimboSDKError&) { called = true; });
  web.login([&](const LoginSuccessResult&) { called = true; }, [&](const NimboSDKError&) { called = true; });
  web.callFunction(std::nullopt, std::nullopt, nullptr, [&](const NimboSDKError&) { called = true; });
  // Gives a callback that was queued for a later frame the chance to run before the flag is
  // checked.
  StepFrames(3);
  EXPECT_FALSE(called);
  EXPECT_EQ(web.getPuid(), "");
  EXPECT_EQ(web.getAppSignSHA256(), "");
  EXPECT_EQ(web.getOnlineTime(), 0);
  EXPECT_FALSE(web.addLocalNotification(NimboSDKLocalMsg("t", "c", "d", "h", "m")));
  EXPECT_FALSE(web.getCpParams());
  EXPECT_FALSE(web.currentAccessToken());
  EXPECT_FALSE(web.getSharedCampaignInfo());
  EXPECT_THROW(web.setOnQuestionnaireListener(nullptr, nullptr), NimboBridgeError);
  EXPECT_THROW(web.openQuestionnairePage(), NimboBridgeError);
  EXPECT_THROW(web.getCompleteSurveyList(nullptr, nullptr), NimboBridgeError);
  // The callFunction above must not have left an entry waiting in the dispatcher's shared map.
  EXPECT_TRUE(NimboCallbackManager::functionCallbackMap().empty());
}

}  // namespace
}  // namespace ferry::test
