#pragma once
// A bridge that behaves like the Android one towards the dispatcher (it parks callbacks in the
// same slots) but records its calls instead of reaching Java, and a fixture that installs it as the
// holder's bridge with a real receiver object "NimboManager".

#include <optional>
#include <string>
#include <vector>

#include "ferry/platform/game_object.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/bridge/nimbo_webgl.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "tests/support/engine_fixture.h"

namespace ferry::test {

using namespace NimboNS;  // NOLINT: test vocabulary

inline std::optional<Json> ParseJsonOrNull(const std::string& text) {
  auto j = ferry::platform::ParseJson(text);
  if (!j) return std::nullopt;
  return std::move(j).value();
}

// Operations not overridden here keep the do-nothing behaviour of the base and leave no trace in
// calls.
class RecordingBridge : public NimboWebGL {
 public:
  using M = NimboCallbackManager;

  // Entries stand in call order. Most are the bare method name, but logCustomEvent appends the
  // event name and callFunction stores the prepared request text.
  std::vector<std::string> calls;
  // The token, puid and cgi are canned answers that a test may change at any time; an empty token
  // stands for having no access token.
  std::optional<NimboSdkAccessToken> token;
  NString puid = std::string("puid-1");
  NString cgi = std::string("cgi-1");
  std::vector<NString> verifiedTokens;
  std::optional<JsonMap> lastEventData;

  // Compares whole entries, so "logCustomEvent" alone does not match "logCustomEvent:start".
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  void setUIListener(const StringCallback& cb) override {
    calls.push_back("setUIListener");
    M::callbackTypeDelegate = cb;
  }
  void showGuidPageView() override { calls.push_back("showGuidPageView"); }
  void showLoginView() override { calls.push_back("showLoginView"); }
  void showAccountCenter() override { calls.push_back("showAccountCenter"); }
  void init(const RecordCallback<InitSuccessResult>& s, const ErrorCallback& f) override {
    calls.push_back("init");
    // Each call overwrites both slots, so after two calls only the callbacks of the later one can
    // be answered.
    M::initSuccessDelegate = s;
    M::initFailedDelegate = f;
  }
  void logout(const StringCallback& s, const ErrorCallback& f) override {
    calls.push_back("logout");
    M::logoutSuccessDelegate = s;
    M::logoutFailedDelegate = f;
  }
  void login(const LoginCallback& s, const ErrorCallback& f) override {
    calls.push_back("login");
    M::loginSuccessDelegate = s;
    M::loginFailedDelegate = f;
  }
  std::optional<NimboSdkAccessToken> currentAccessToken() override {
    calls.push_back("currentAccessToken");
    return token;
  }
  void verifySessionToken(const NString& t, const RecordCallback<VerifySuccessResult>& s,
                          const ErrorCallback& f) override {
    calls.push_back("verifySessionToken");
    // Kept as passed, absent tokens included, so a test can tell an absent token from an empty
    // one.
    verifiedTokens.push_back(t);
    M::verifySessionTokenSuccessDelegate = s;
    M::verifySessionTokenFailedDelegate = f;
  }
  void logCustomEvent(const NString& name, const std::optional<JsonMap>& data) override {
    // An absent name is recorded as "<null>", which keeps it apart from an empty name, recorded as
    // "logCustomEvent:".
    calls.push_back("logCustomEvent:" + name.value_or("<null>"));
    // Cleared first, so an event without data leaves this empty instead of showing the data of the
    // event before it.
    lastEventData.reset();
    if (data) lastEventData.emplace(*data);
  }
  NString getPuid() override { return puid; }
  NString getCgi() override { return cgi; }
  void setCustomerUnreadMessageListener(const IntMapCallback& l) override {
    calls.push_back("setCustomerUnreadMessageListener");
    // This listener is handed over by a call, not by assigning a slot as the other methods do.
    M::setUnreadMessageUpdatedListenerDelegate(l);
  }
  void launchCustomer() override { calls.push_back("launchCustomer"); }
  void setOnQuestionnaireListener(const RecordCallback<SurveyInfo>& start, const Action& end) override {
    calls.push_back("setOnQuestionnaireListener");
    M::questionnaireStartDelegate = start;
    M::questionnaireEndDelegate = end;
  }
  void callFunction(const NString& actionName, const NString& actionParams, const StringCallback& s,
                    const ErrorCallback& f) override {
    // The dispatcher takes the callbacks and builds the request. When it returns none, nothing is
    // recorded, so calls shows only requests that would have gone out.
    if (auto request = M::PrepareFunctionCall(actionName, actionParams, s, f)) calls.push_back(*request);
  }
};

class SdkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    NimboCallbackManager::ResetForTesting();
    Framework::Adapter::GlobalSDK::GlobalSDKAdapter::ResetForTesting();
    NimboSdk::ResetForTesting();
    // The factory must be in place before getInstance below, since the holder builds its bridge on
    // the first call and then keeps it.
    NimboSdk::SetFactory([this] {
      NimboBase::InitCallbackManager();
      auto b = std::make_unique<RecordingBridge>();
      // Borrowed pointer, taken before ownership moves to the holder; it must not be used once the
      // holder is reset.
      bridge = b.get();
      return b;
    });
    // Built eagerly, so that bridge is set and the receiver exists before the test body starts.
    NimboSdk::getInstance();
  }
  void TearDown() override {
    NimboSdk::ResetForTesting();
    // Drops callbacks still parked in the slots, which may capture locals of the test that has
    // just ended.
    NimboCallbackManager::ResetForTesting();
    Framework::Adapter::GlobalSDK::GlobalSDKAdapter::ResetForTesting();
    EngineTest::TearDown();
  }

  // Delivers as the engine does: to the receiver object by name.
  void Send(const std::string& message, const std::string& payload = "") {
    auto* receiver = engine().FindObject("NimboManager");
    // A missing receiver fails the test and leaves Send early; the calling test body still goes
    // on.
    ASSERT_NE(receiver, nullptr);
    receiver->SendMessage(message, payload);
  }

  RecordingBridge* bridge = nullptr;
};

}  // namespace ferry::test
