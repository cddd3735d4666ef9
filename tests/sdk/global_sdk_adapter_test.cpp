#include "ferry/sdk/facade/global_sdk_adapter.h"

#include <gtest/gtest.h>

#include "ferry/platform/application.h"
#include "tests/sdk/sdk_fixture.h"

namespace Framework::Adapter::GlobalSDK {

class GlobalSDKAdapterTestPeer {
 public:
  static void OverseasLoginSuc() { GlobalSDKAdapter::OverseasLoginSuc(); }
  static int32_t Retries() { return GlobalSDKAdapter::sessionTokenRetry; }
};

}  // namespace Framework::Adapter::GlobalSDK

namespace ferry::test {
namespace {

using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapterTestPeer;

const char* kFail = R"({"errorDomain":"D","domainCode":5,"domainMessage":"bad","clientCode":0,"clientMessage":null,"exception":null})";

NimboSdkAccessToken Token(std::vector<NimboSdkThirdPartyAccount> accounts) {
  return NimboSdkAccessToken("acc-1", "SECRET-SESSION", "1700000000", "nick", NimboSdkLinkedAccount(std::move(accounts)));
}

class FacadeTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    GlobalSDKAdapter::ProcessInSplashScreenStart([this] { ++failActs; });
  }
  int failActs = 0;
};

TEST_F(FacadeTest, HandshakeRegistersTheListenerBeforeShowingTheGuide) {
  EXPECT_EQ(bridge->calls, (std::vector<std::string>{"setUIListener", "showGuidPageView"}));
  EXPECT_FALSE(GlobalSDKAdapter::IsInit);
  Send("UIListener", "GuidAgree");
  EXPECT_TRUE(log.Contains("[NimboSDK]:引导页点击同意"));
  EXPECT_TRUE(log.Contains("[GlobalSDKAdapter] InitSDK"));
  EXPECT_EQ(bridge->Count("init"), 1u);
  EXPECT_FALSE(GlobalSDKAdapter::IsInit);  // until the SDK answers
  Send("sdkInitSuccess");
  EXPECT_TRUE(GlobalSDKAdapter::IsInit);
  EXPECT_TRUE(GlobalSDKAdapter::IsSDKInitSuccess);
  EXPECT_TRUE(log.Contains("[NimboSDK]: nimbo sdk init success."));
}

// Tests the flag rules: the first outcome sets IsInit for good; retries change only the success flag.
TEST_F(FacadeTest, InitFailureThenRetries) {
  Send("UIListener", "GuidAgree");
  Send("sdkInitFailed", kFail);
  EXPECT_TRUE(GlobalSDKAdapter::IsInit);
  EXPECT_FALSE(GlobalSDKAdapter::IsSDKInitSuccess);
  EXPECT_EQ(failActs, 1);
  EXPECT_TRUE(log.Contains("[NimboSDK]: nimbo sdk init fail. : {errorDomain=D,domainCode=5, domainMessage=bad}"));

  struct Step {
    const char* message;
    bool withCallbacks;
    bool expectSuccess;
    const char* line;
  } steps[] = {
      {"sdkInitSuccess", true, true, "[NimbSDK]: nimbo sdk init success."},
      {"sdkInitFailed", true, false, "[NimbSDK]: nimbo sdk init fail. : {errorDomain=D,domainCode=5, domainMessage=bad}"},
      {"sdkInitFailed", false, false, "[NimbSDK]: nimbo sdk init fail."},  // missing callbacks are tolerated
      {"sdkInitSuccess", false, true, "[NimbSDK]: nimbo sdk init success."},
  };
  for (const auto& s : steps) {
    int ok = 0, ko = 0;
    log.Clear();
    if (s.withCallbacks) GlobalSDKAdapter::RetrySDKInit([&] { ++ok; }, [&] { ++ko; });
    else GlobalSDKAdapter::RetrySDKInit(nullptr, nullptr);
    EXPECT_TRUE(log.Contains("[GlobalSDKAdapter]: retry init sdk."));
    Send(s.message, s.expectSuccess ? "" : kFail);
    EXPECT_TRUE(GlobalSDKAdapter::IsInit);
    EXPECT_EQ(GlobalSDKAdapter::IsSDKInitSuccess, s.expectSuccess) << s.message;
    EXPECT_EQ(ok, s.withCallbacks && s.expectSuccess ? 1 : 0);
    EXPECT_EQ(ko, s.withCallbacks && !s.expectSuccess ? 1 : 0);
    EXPECT_TRUE(log.Contains(s.line)) << s.line;
  }
  EXPECT_EQ(failActs, 1);  // a retry never runs the splash screen's fail action
}

// Tests that an init failure whose error is empty or unreadable still ends the initialisation as
// failed, first and on retry, so the boot's retry path runs instead of waiting for ever.
TEST_F(FacadeTest, InitFailureWithoutAReadableErrorStillFailsTheInitialisation) {
  for (const char* payload : {"", "not json", "[1]", R"({"clientCode":"eight"})"}) {
    SCOPED_TRACE(payload);
    GlobalSDKAdapter::IsInit = false;
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    int acts = failActs;
    Send("UIListener", "GuidAgree");
    Send("sdkInitFailed", payload);
    EXPECT_TRUE(GlobalSDKAdapter::IsInit);
    EXPECT_FALSE(GlobalSDKAdapter::IsSDKInitSuccess);
    EXPECT_EQ(failActs, acts + 1);

    int ok = 0, ko = 0;
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    GlobalSDKAdapter::RetrySDKInit([&] { ++ok; }, [&] { ++ko; });
    Send("sdkInitFailed", payload);
    EXPECT_FALSE(GlobalSDKAdapter::IsSDKInitSuccess);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(ko, 1);
  }
}

TEST_F(FacadeTest, UIEventsActByExactTypeOnly) {
  std::vector<std::string> got;
  GlobalSDKAdapter::Login([&](const std::string& m, const std::string& a) { got.push_back("finished " + m + " " + a); },
                          [&] { got.push_back("game"); }, [&](const std::string& r) { got.push_back("failed " + r); });
  GlobalSDKAdapter::ShowAccountCenter(nullptr, nullptr, nullptr, nullptr, [&] { got.push_back("logout"); });
  EXPECT_EQ(bridge->Count("showLoginView"), 1u);
  EXPECT_EQ(bridge->Count("showAccountCenter"), 1u);
  struct Row {
    const char* type;
    std::vector<std::string> lines;
    std::vector<std::string> effects;
  } rows[] = {
      {"Logout", {"[NimboSDK]:登出"}, {"logout"}},
      {"AddictionNormal", {"[NimboSDK]:防成谜在游戏时间内", "callRealNameUI success"}, {"game"}},
      {"LinkSuccessful", {"[NimboSDK]:绑定账号成功:"}, {}},
      {"Error", {"[NimboSDK]:失败"}, {"failed Error"}},
      {"guidagree", {}, {}},
      {"LOGINSUCCESS", {}, {}},
      {"Something", {}, {}},
  };
  for (const auto& r : rows) {
    got.clear();
    log.Clear();
    Send("UIListener", r.type);
    auto lines = log.Texts();
    lines.erase(lines.begin());  // the dispatcher's "UIListener:" line
    EXPECT_EQ(lines, r.lines) << r.type;
    EXPECT_EQ(got, r.effects) << r.type;
  }
  EXPECT_EQ(bridge->Count("init"), 0u);
  EXPECT_FALSE(engine().QuitRequested());
  Send("UIListener", "Addiction");
  EXPECT_TRUE(log.Contains("[NimboSDK]:防成谜不在游戏时间内"));
  EXPECT_TRUE(log.Contains("callRealNameUI failed"));
  EXPECT_TRUE(engine().QuitRequested());
}

TEST_F(FacadeTest, LoginSuccessReportsTheLastMobileEntry) {
  struct Case {
    std::optional<NimboSdkAccessToken> token;
    std::vector<std::string> expect;
  } cases[] = {
      {Token({{AccountType::MOBILE, "111"}, {AccountType::DEVICE, "dev"}, {AccountType::MOBILE, "222"}}),
       {"finished 222 acc-1", "game"}},
      {Token({}), {"finished  acc-1", "game"}},
      {std::nullopt, {"game"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> got;
    GlobalSDKAdapter::Login([&](const std::string& m, const std::string& a) { got.push_back("finished " + m + " " + a); },
                            [&] { got.push_back("game"); }, nullptr);
    bridge->token = c.token;
    log.Clear();
    Send("UIListener", "LoginSuccess");
    EXPECT_EQ(got, c.expect);
    EXPECT_TRUE(log.Contains("login suc callback"));
    EXPECT_TRUE(log.Contains("callRealNameUI success"));
    EXPECT_EQ(log.Contains("登录成功NimboNS.NimboSdkAccessToken"), c.token.has_value());
  }
}

// Tests the verification chain: 1003 ends at once, other codes give 11 attempts in all.
TEST_F(FacadeTest, SessionVerificationRetriesUpToElevenAttempts) {
  struct Case {
    int code;
    size_t attempts;
    bool limitLine;
  } cases[] = {{1003, 1, false}, {5, 11, true}};
  for (auto c : cases) {
    std::vector<std::string> got;
    GlobalSDKAdapter::Login([&](const std::string&, const std::string&) { got.push_back("finished"); },
                            [&] { got.push_back("game"); }, [&](const std::string& r) { got.push_back(r); });
    bridge->token = Token({{AccountType::MOBILE, "m"}});
    bridge->calls.clear();
    bridge->verifiedTokens.clear();
    log.Clear();
    GlobalSDKAdapterTestPeer::OverseasLoginSuc();
    std::string error = Json({{"errorDomain", "D"}, {"domainCode", c.code}}).dump();
    for (int i = 0; i < 20 && got.empty(); ++i) Send("verifySessionTokenFailed", error);
    EXPECT_EQ(bridge->Count("verifySessionToken"), c.attempts) << c.code;
    EXPECT_EQ(got, std::vector<std::string>{"SessionToken校验失败"});
    EXPECT_EQ(log.Contains(platform::LogLevel::Error, "重试次数已达上限，重新登陆"), c.limitLine);
    EXPECT_EQ(log.Count("校验失败:" + std::to_string(c.code)), c.attempts);
    EXPECT_EQ(GlobalSDKAdapterTestPeer::Retries(), 0);
    for (const auto& t : bridge->verifiedTokens) EXPECT_EQ(t, "SECRET-SESSION");
  }
}

TEST_F(FacadeTest, SessionVerifiedAfterRetriesCompletesTheLogin) {
  std::vector<std::string> got;
  GlobalSDKAdapter::Login([&](const std::string& m, const std::string& a) { got.push_back(m + "/" + a); },
                          [&] { got.push_back("game"); }, [&](const std::string& r) { got.push_back(r); });
  bridge->token = Token({{AccountType::MOBILE, "m1"}});
  GlobalSDKAdapterTestPeer::OverseasLoginSuc();
  Send("verifySessionTokenFailed", kFail);
  Send("verifySessionTokenFailed", kFail);
  EXPECT_EQ(GlobalSDKAdapterTestPeer::Retries(), 2);
  Send("verifySessionTokenSuccess");
  EXPECT_EQ(got, (std::vector<std::string>{"m1/acc-1", "game"}));
  EXPECT_EQ(GlobalSDKAdapterTestPeer::Retries(), 0);
  EXPECT_TRUE(log.Contains("校验成功"));
  EXPECT_FALSE(log.Contains("callRealNameUI success"));
}

// Tests that no path, failing ones included, writes the session token or a login payload.
TEST_F(FacadeTest, NoLogLineCarriesTheToken) {
  GlobalSDKAdapter::Login([](const std::string&, const std::string&) {}, [] {}, [](const std::string&) {});
  bridge->token = Token({{AccountType::MOBILE, "m"}});
  const std::string payload = ferry::platform::ToJson(*bridge->token);
  Send("sdkLoginSuccess", payload);
  Send("sdkLoginUISuccess", payload.substr(0, payload.size() / 2));
  Send("switchAccountSuccess", payload + "}");
  Send("UIListener", "LoginSuccess");
  GlobalSDKAdapterTestPeer::OverseasLoginSuc();
  for (int i = 0; i < 12; ++i) Send("verifySessionTokenFailed", kFail);
  GlobalSDKAdapterTestPeer::OverseasLoginSuc();
  Send("verifySessionTokenSuccess");
  ASSERT_FALSE(log.Texts().empty());
  for (const auto& line : log.Texts()) {
    EXPECT_EQ(line.find("SECRET-SESSION"), std::string::npos) << line;
    EXPECT_EQ(line.find("sessionToken"), std::string::npos) << line;
  }
}

TEST_F(FacadeTest, LogoutPassesTheDomainMessageOn) {
  std::vector<std::string> got;
  GlobalSDKAdapter::Logout([&](const std::string& s) { got.push_back("ok " + s); },
                           [&](const std::string& s) { got.push_back("ko " + s); });
  Send("sdkLogoutSuccess", "bye");
  Send("sdkLogoutFailed", kFail);
  EXPECT_EQ(got, (std::vector<std::string>{"ok bye", "ko bad"}));
}

TEST_F(FacadeTest, IdentityAnalyticsAndRelays) {
  EXPECT_EQ(GlobalSDKAdapter::GetPUID(), "puid-1");
  EXPECT_EQ(GlobalSDKAdapter::GetCgi(), "cgi-1");
  bridge->puid = std::nullopt;
  EXPECT_EQ(GlobalSDKAdapter::GetPUID(), "");
  EXPECT_EQ(GlobalSDKAdapter::GetOs(), "android");
  EXPECT_EQ(GlobalSDKAdapter::GetPlatform(), "android");
  EXPECT_EQ(GlobalSDKAdapter::GetPn(), platform::Application::identifier());
  EXPECT_EQ(GlobalSDKAdapter::GetPnVersion(), "");

  GlobalSDKAdapter::LogCustomEvent("gameStart", {{"duration", 12}, {"ok", "True"}});
  EXPECT_EQ(bridge->calls.back(), "logCustomEvent:gameStart");
  ASSERT_TRUE(bridge->lastEventData);
  EXPECT_EQ(Json(*bridge->lastEventData).dump(), R"({"duration":12,"ok":"True"})");

  GlobalSDKAdapter::LaunchCustomer();
  EXPECT_EQ(bridge->calls.back(), "launchCustomer");
  std::vector<std::string> unread;
  Send("unreadMessageUpdated", R"({"cs":2})");
  GlobalSDKAdapter::SetCustomerUnreadMessageListener([&](const IntMap& m) { unread.push_back(Json(m).dump()); });
  EXPECT_EQ(unread, std::vector<std::string>{R"({"cs":2})"});

  std::vector<std::string> questions;
  GlobalSDKAdapter::SetOnQuestionnaireListener();
  EXPECT_TRUE(log.Contains("设置问卷监听"));
  Send("questionnaireStart", R"({"surveyId":"s9"})");
  EXPECT_TRUE(log.Contains(R"(sdk收到问卷开始:{"appId":"","surveyId":"s9","link":"","path":"","completedList":[]})"));
  GlobalSDKAdapter::questionOpen = [&](const SurveyInfo& s) { questions.push_back("open " + s.surveyId); };
  GlobalSDKAdapter::questionClose = [&] { questions.push_back("close"); };
  Send("questionnaireStart", R"({"surveyId":"s9"})");
  Send("questionnaireEnd", "x");
  EXPECT_TRUE(log.Contains("sdk收到调查问卷结束"));
  EXPECT_EQ(questions, (std::vector<std::string>{"open s9", "close"}));

  GlobalSDKAdapter::SetTargetFrameRate(30);
  EXPECT_EQ(engine().TargetFrameRate(), 30);
}

// Tests that a failing bridge becomes a log line and an empty value, not an exception.
TEST_F(SdkTest, BridgeFailuresStayInsideTheFacade) {
  NimboSdk::ResetForTesting();
  NimboSdk::getInstance();  // the do-nothing bridge refuses questionnaires
  EXPECT_NO_THROW(GlobalSDKAdapter::SetOnQuestionnaireListener());
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GlobalSDKAdapter] SetOnQuestionnaireListener failed"));
  EXPECT_FALSE(log.Contains("设置问卷监听"));
  EXPECT_EQ(GlobalSDKAdapter::GetCgi(), "");
}

}  // namespace
}  // namespace ferry::test
