/*
 * Drives NimboCallbackManager with named messages and text payloads and checks which callback slot
 * runs, what values it receives and what reaches the log. A typical test puts a lambda in a static
 * slot, calls Send, and compares the strings the lambda collected with the expected ones, so a
 * missing, doubled or misrouted call shows up as a difference. Tables of rows cover messages of
 * the same kind, and single tests cover the cases with their own rules, such as stored data feeds
 * and remote calls matched by id. Slots are static while the lambdas capture a test's locals by
 * reference, so a callback must not be called once its test has ended.
 */
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "tests/sdk/sdk_fixture.h"

namespace ferry::test {
namespace {

using M = NimboCallbackManager;

// Its exception is null, so the text built from it ends after clientMessage. The differing codes 7
// and 8 would show a mix-up of the domain and client fields.
const char* kError = R"({"errorDomain":"D","domainCode":7,"domainMessage":"dm","clientCode":8,"clientMessage":"cm","exception":null})";
// The two linked accounts give the count 2 that the login test expects in the log. The session
// token is a marker text that is easy to search for in log lines.
const char* kToken =
    R"({"accountID":"acc-9","sessionToken":"SECRET-TOKEN","linkedAccount":{"accounts":[{"accountType":6,"id":"138"},{"accountType":1,"id":"dev"}]},"lastLoginTimestamp":"1700000000","currentNickName":"n"})";

// Tests that every text message hands its payload unchanged to its own slot and to no other.
TEST_F(SdkTest, TextMessagesReachTheirOwnSlot) {
  struct Row {
    const char* message;
    // The slots are static members, so the address of one is a plain pointer, and assigning
    // through it changes the manager's own slot.
    StringCallback* slot;
  } rows[] = {
      {"isShowAdSuccess", &M::isShowAdSuccessDelegate},
      {"showGuidPageViewSuccess", &M::showGuidPageViewSuccessDelegate},
      {"showRealNameViewSuccess", &M::showRealNameViewSuccessDelegate},
      {"showRealNameViewFailed", &M::showRealNameViewFailedDelegate},
      {"sdkRealNameStartOnSuccessful", &M::realNameUISuccessDelegate},
      {"sdkRealNameStartOnFailed", &M::realNameUIFailedDelegate},
      {"userVerify", &M::userVerifyDelegate},
      {"sdkLogoutSuccess", &M::logoutSuccessDelegate},
      {"resetPasswordWithEmailSuccess", &M::resetPasswordWithEmailSuccessDelegate},
      {"createInviteCodeSuccess", &M::createInviteCodeSuccessDelegate},
      {"uploadInviteCodeSuccess", &M::uploadInviteCodeSuccessDelegate},
      {"verifyIdCardSuccess", &M::verifyIdCardSuccessDelegate},
      {"fetchPaidAmountSuccess", &M::fetchPaidAmountSuccessDelegate},
      {"pushInitSuccess", &M::pushInitSuccessDelegate},
      {"bindAccountsSuccess", &M::bindAccountsSuccessDelegate},
      {"getRedeemSuccess", &M::getRedeemSuccessDelegate},
      {"pushDidClick", &M::pushDidClickDelegate},
      {"pushReceiveMessage", &M::pushReceiveMessageDelegate},
      {"getUserRegionSuccess", &M::getUserRegionSuccessDelegate},
      {"bindMobileSuccess", &M::bindMobileSuccessDelegate},
      {"UIListener", &M::callbackTypeDelegate},
  };
  std::vector<std::string> got;
  // The whole table is armed before the first message goes out. A message that reached a
  // neighbour's slot would then add that neighbour's name to the result instead of passing
  // unnoticed.
  for (auto& r : rows) {
    std::string name = r.message;
    *r.slot = [&got, name](const std::string& p) { got.push_back(name + "=" + p); };
  }
  for (auto& r : rows) {
    got.clear();
    // The payload is not valid JSON, so a slot whose message was parsed first could not receive it
    // unchanged. For userVerify the expected single entry is "userVerify={not json} text".
    Send(r.message, "{not json} text");
    EXPECT_EQ(got, std::vector<std::string>{std::string(r.message) + "={not json} text"}) << r.message;
  }
  // UIListener is also logged, as the message name, a colon and the payload, in addition to
  // reaching its slot.
  EXPECT_TRUE(log.Contains("UIListener:{not json} text"));
}

// Tests that failures are read into a NimboSDKError for their own slot, and that a payload that is
// not an error still ends the caller's wait: the slot gets a client error that never quotes the
// payload. Late rows do not even read it without a callback.
TEST_F(SdkTest, FailureMessagesParseTheErrorForTheirSlot) {
  struct Row {
    const char* message;
    ErrorCallback* slot;
    // True for messages that check for a callback before reading the payload. The last part of the
    // loop below depends on it.
    bool late;
  } rows[] = {
      {"isShowAdFailed", &M::isShowAdFailureDelegate, false},
      {"sdkLoginFailed", &M::loginFailedDelegate, false},
      {"sdkRealNameStartOnFailedError", &M::realNameUIFailedErrorDelegate, false},
      {"sdkLogoutFailed", &M::logoutFailedDelegate, false},
      {"sdkLoginDeviceFailed", &M::loginDeviceFailedDelegate, false},
      {"reLoginFlowFailed", &M::reLoginFlowFailedDelegate, false},
      {"sdkLoginWeChatFailed", &M::loginWeChatFailedDelegate, false},
      {"fetchMobileAuthCodeFailed", &M::fetchMobileAuthCodeFailedDelegate, false},
      {"sdkLoginMobileFailed", &M::loginMobileFailedDelegate, false},
      {"sdkLoginUIFailed", &M::loginUIFailedDelegate, false},
      {"fetchEmailAuthCodeFailed", &M::fetchEmailAuthCodeFailedDelegate, false},
      {"sdkLoginEmailFailed", &M::loginEmailFailedDelegate, false},
      {"sdkLoginVisitorFailed", &M::loginVisitorFailedDelegate, false},
      {"autoLoginTouristFailed", &M::autoLoginTouristWithUIFailedDelegate, false},
      {"resetPasswordWithEmailFailed", &M::resetPasswordWithEmailFailedDelegate, false},
      {"verifySessionTokenFailed", &M::verifySessionTokenFailedDelegate, false},
      {"createInviteCodeFailed", &M::createInviteCodeFailedDelegate, false},
      {"fetchInviteeListFailed", &M::fetchInviteeListFailedDelegate, false},
      {"uploadInviteCodeFailed", &M::uploadInviteCodeFailedDelegate, false},
      {"fetchIdCardInfoFailed", &M::fetchIdCardInfoFailedDelegate, false},
      {"verifyIdCardFailed", &M::verifyIdCardFailedDelegate, false},
      {"fetchPaidAmountFailed", &M::fetchPaidAmountFailedDelegate, false},
      {"queryRealnameInfoFailed", &M::queryRealnameInfoFailedDelegate, false},
      {"realnameAuthenticationFailed", &M::realnameAuthenticationFailedDelegate, false},
      {"fetchPaidAmountMonthlyFailed", &M::fetchPaidAmountMonthlyFailedDelegate, false},
      {"sdkLinkGameCenterSuccessFailed", &M::linkWithGameCenterFailedDelegate, false},
      {"sdkLinkFacebookSuccessFailed", &M::linkWithFacebookFailedDelegate, false},
      {"sdkLinkWeChatSuccessFailed", &M::linkWithWeChatFailedDelegate, false},
      {"sdkLinkEmailSuccessFailed", &M::linkWithEmailFailedDelegate, false},
      {"sdkLinkMobileFailed", &M::linkWithMobileFailedDelegate, false},
      {"sdkLinkGoogleFailed", &M::linkWithGoogleFailedDelegate, false},
      {"pushInitFailed", &M::pushInitFailedDelegate, false},
      {"bindAccountsFailed", &M::bindAccountsFailedDelegate, false},
      {"fetchRankingFailed", &M::fetchRankingFailedDelegate, false},
      {"saveCloudCacheFailed", &M::saveCloudCacheFailedDelegate, false},
      {"getCloudCacheFailed", &M::getCloudCacheFailedDelegate, false},
      {"getRedeemFailed", &M::getRedeemFailDelegate, false},
      {"appshareFailed", &M::appshareFailureDelegate, false},
      {"fetchInviteBonusFailed", &M::fetchInviteBonusListFailureDelegate, false},
      {"acceptInviteBonusFailed", &M::acceptInviteBonusFailureDelegate, false},
      {"fetchIPv4InfoFailed", &M::fetchIPv4InfoFailureDelegate, false},
      {"uploadCharacterInfoFailed", &M::uploadCharacterInfoFailureDelegate, false},
      {"getCompleteSurveyListFailed", &M::getSurveyCompleteListFailedDelegate, true},
      {"getUserRegionFailed", &M::getUserRegionFailedDelegate, true},
      {"getSceneEntryInfoFailed", &M::getSceneEntryInfoFailedDelegate, true},
      {"bindMobileFailed", &M::bindMobileFailedDelegate, true},
  };
  std::vector<std::string> got;
  // As in the text table, the slots are filled first, so an error delivered to a second slot would
  // add another entry and break the comparison.
  for (auto& r : rows) {
    std::string name = r.message;
    *r.slot = [&got, name](const NimboSDKError& e) { got.push_back(name + "=" + e.ToString()); };
  }
  for (auto& r : rows) {
    got.clear();
    Send(r.message, kError);
    // The comparison covers the exact spacing of ToString, with no blank after the first comma,
    // and the lack of an exception part when that field is null. Comparing the whole vector also
    // proves a single call.
    EXPECT_EQ(got, std::vector<std::string>{std::string(r.message) +
                                            "={errorDomain=D,domainCode=7, domainMessage=dm, clientCode=8, clientMessage=cm}"});
    // The second field is the end of the error text the callback must get. Empty or whitespace
    // payloads count as having no error. The others count as unreadable: plain text, a list
    // instead of an object, a text where a number belongs, and JSON cut off in the middle.
    struct Bad {
      const char* payload;
      const char* meaning;
    } bads[] = {
        {"", "without an error"},
        {" \n", "without an error"},
        {"not json", "with an unreadable error"},
        {"[1,2]", "with an unreadable error"},
        {R"({"domainCode":"seven-secret"})", "with an unreadable error"},
        {R"({"clientMessage":"secret)", "with an unreadable error"},
    };
    for (const auto& bad : bads) {
      got.clear();
      log.Clear();
      Send(r.message, bad.payload);
      // The same sentence must appear as domain message, client message and exception, with -1 for
      // both codes. For "[1,2]" it reads "the SDK reported a failure with an unreadable error".
      std::string text = std::string("the SDK reported a failure ") + bad.meaning;
      std::string error = "{errorDomain=OrbitaneErrorDomainClient,domainCode=-1, domainMessage=" + text +
                          ", clientCode=-1, clientMessage=" + text + ", exception=" + text + "}";
      EXPECT_EQ(got, std::vector<std::string>{std::string(r.message) + "=" + error})
          << r.message << " with " << bad.payload;
      // The warning names the message, so the log tells which one had the bad payload although its
      // content is left out.
      EXPECT_TRUE(log.Contains(platform::LogLevel::Warning, std::string("[NimboSDK] ") + r.message + ": payload"))
          << r.message;
      // Two of the bad payloads contain this word, one in a value of the wrong type and one in
      // cut-off JSON. A parser message that quotes its input would be caught here.
      EXPECT_FALSE(log.Contains("secret")) << r.message;
    }
    // Without a callback a late row ignores even a broken payload; the others still read it.
    auto kept = *r.slot;
    *r.slot = nullptr;
    // Clearing is needed because the bad payloads above have already logged warnings for this same
    // message.
    log.Clear();
    Send(r.message, "not json");
    // With an empty slot, sdkLoginFailed still reads the payload and logs the problem, while
    // getUserRegionFailed stays silent. The saved callback is put back afterwards so that later
    // rows can still detect a message that strays into this slot.
    EXPECT_EQ(log.Contains("reported as a client error"), !r.late) << r.message;
    *r.slot = kept;
  }
}

// Both slots hold a callback, so a push count of 0 means that slot was not called, not that it was
// empty. A ranking failure must not be taken for a failed push setup.
TEST_F(SdkTest, FetchRankingFailedLeavesThePushInitFailureAlone) {
  int ranking = 0, push = 0;
  M::fetchRankingFailedDelegate = [&](const NimboSDKError&) { ++ranking; };
  M::pushInitFailedDelegate = [&](const NimboSDKError&) { ++push; };
  Send("fetchRankingFailed", kError);
  EXPECT_EQ(ranking, 1);
  EXPECT_EQ(push, 0);
}

TEST_F(SdkTest, InitFailureWithEmptyPayloadStillReportsAndLogsWhy) {
  std::optional<NimboSDKError> got;
  // Sent before a callback exists, to reach the two log lines for that state: number 2 for an
  // error that could not be read and number 4 for the empty slot.
  Send("sdkInitFailed", "");
  EXPECT_TRUE(log.Contains("sdkInitFailed2: error null"));
  EXPECT_TRUE(log.Contains("sdkInitFailed4: callback null"));
  M::initFailedDelegate = [&](const NimboSDKError& e) { got = e; };
  Send("sdkInitFailed", kError);
  EXPECT_TRUE(log.Contains("sdkInitFailed1: cm"));
  EXPECT_TRUE(log.Contains("sdkInitFailed3: will callback"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->domainCode, 7);
  // Empty or unreadable, the callback still learns of the failure.
  for (const char* payload : {"", "{broken"}) {
    // Without this reset the error kept from the earlier kError message would satisfy the check
    // for a call, even if the broken payload had been dropped.
    got.reset();
    log.Clear();
    Send("sdkInitFailed", payload);
    EXPECT_TRUE(log.Contains("sdkInitFailed2: error null")) << payload;
    EXPECT_TRUE(log.Contains("sdkInitFailed3: will callback")) << payload;
    ASSERT_TRUE(got) << payload;
    EXPECT_EQ(got->errorDomain, kClientErrorDomain);
    EXPECT_EQ(got->domainCode, -1);
  }
}

// Tests that bare successes, notifications and logged-config entries ignore their payload.
TEST_F(SdkTest, ValuelessMessagesReachTheirSlot) {
  std::vector<std::string> got;
  // Builds a callback that takes whatever arguments a slot passes, so one helper fits slots of
  // different signatures. The label is captured as a pointer, which is fine for string literals
  // because they outlive the callbacks.
  auto note = [&](const char* what) { return [&got, what](auto&&...) { got.push_back(what); }; };
  M::initSuccessDelegate = note("init");
  M::fetchMobileAuthCodeSuccessDelegate = note("fetchMobile");
  M::fetchEmailAuthCodeSuccessDelegate = note("fetchEmail");
  M::verifySessionTokenSuccessDelegate = note("verify");
  M::linkWithGameCenterSuccessDelegate = note("gameCenter");
  M::linkWithFacebookSuccessDelegate = note("facebook");
  M::linkWithWeChatSuccessDelegate = note("wechat");
  M::linkWithEmailSuccessDelegate = note("email");
  M::linkWithMobileSuccessDelegate = note("mobile");
  M::linkWithGoogleSuccessDelegate = note("google");
  M::linkAccountViewSuccessDelegate = note("linkView");
  M::deleteAccountSuccessDelegate = note("delete");
  M::saveCloudCacheSuccessDelegate = note("saveCloud");
  M::packageUpdatedSuccessDelegate = note("package");
  M::finishRequestPermissionDelegate = note("permFinish");
  M::cancelRequestPermissionDelegate = note("permCancel");
  M::appshareSuccessDelegate = note("share");
  M::acceptInviteBonusSuccessDelegate = note("bonus");
  M::uploadCharacterInfoSuccessDelegate = note("character");
  M::questionnaireEndDelegate = note("questionEnd");
  // Two messages share this slot and differ in the flag they pass: showLoggedConfigEntry gives
  // true and hideLoggedConfigEntry gives false.
  M::loggedConfigShowDelegate = [&](bool show) { got.push_back(show ? "show" : "hide"); };
  struct Row {
    const char* message;
    const char* expect;
  } rows[] = {
      {"sdkInitSuccess", "init"},           {"fetchMobileAuthCodeSuccess", "fetchMobile"},
      {"fetchEmailAuthCodeSuccess", "fetchEmail"}, {"verifySessionTokenSuccess", "verify"},
      {"sdkLinkGameCenterSuccess", "gameCenter"}, {"sdkLinkFacebookSuccess", "facebook"},
      {"sdkLinkWeChatSuccess", "wechat"},   {"sdkLinkEmailSuccess", "email"},
      {"sdkLinkMobileSuccess", "mobile"},   {"sdkLinkGoogleSuccess", "google"},
      {"linkAccountViewSuccess", "linkView"}, {"deleteAccountSuccess", "delete"},
      {"saveCloudCacheSuccess", "saveCloud"}, {"packageUpdateSuccess", "package"},
      {"requestPermissionFinish", "permFinish"}, {"requestPermissionCancel", "permCancel"},
      {"appsharedSuccess", "share"},        {"acceptInviteBonusSuccess", "bonus"},
      {"uploadCharacterInfoSuccess", "character"}, {"questionnaireEnd", "questionEnd"},
      {"showLoggedConfigEntry", "show"},    {"hideLoggedConfigEntry", "hide"},
  };
  for (auto& r : rows) {
    got.clear();
    // The text cannot be parsed, so a message that began to depend on its payload would stop
    // reaching its callback here.
    Send(r.message, "garbage {");
    EXPECT_EQ(got, std::vector<std::string>{r.expect}) << r.message;
  }
}

// Tests that record messages fill their record by field name and refuse a payload of another shape.
TEST_F(SdkTest, RecordMessagesFillTheirRecords) {
  // Each callback below writes a prefix and one or more fields of its record, which shows both the
  // slot that ran and that the JSON field of that name was read.
  std::vector<std::string> got;
  M::switchAccountSuccessDelegate = [&](const NimboSdkAccessToken& t) { got.push_back("switch:" + t.accountID); };
  M::fetchIdCardInfoSuccessDelegate = [&](const NimboSDKIdCardInfo& i) { got.push_back("idcard:" + i.birthday); };
  M::queryRealnameInfoSuccessDelegate = [&](const NimboSDKRealnameInfo& i) {
    got.push_back("query:" + std::to_string(static_cast<int>(i.status)));
  };
  M::realnameAuthenticationSuccessDelegate = [&](const NimboSDKRealnameInfo& i) { got.push_back("auth:" + i.birthday); };
  // The row for this slot uses 6000000000, which is beyond 32 bits. A narrower field or conversion
  // would print another number.
  M::fetchPaidAmountMonthlySuccessDelegate = [&](const NimboSDKRealnamePaidAmountInfo& i) {
    got.push_back("paid:" + std::to_string(i.rechargeAmount));
  };
  M::fetchRankingSuccessDelegate = [&](const NimboSDKRanking& r) {
    got.push_back("ranking:" + r.userInfo.uid + ":" + std::to_string(r.rankList.size()));
  };
  M::getCloudCacheSuccessDelegate = [&](const NimboSDKCloudCache& c) {
    got.push_back("cloud:" + std::to_string(c.fileVersion) + ":" + c.fileData);
  };
  M::fetchIPv4InfoSuccessDelegate = [&](const NimboIPv4Info& i) { got.push_back("ip:" + i.city); };
  M::questionnaireStartDelegate = [&](const SurveyInfo& s) { got.push_back("survey:" + s.surveyId); };
  struct Row {
    const char* message;
    const char* payload;
    const char* expect;
    // A payload the message must refuse: a field of the wrong type, a list or object in the wrong
    // place, unparsable text, or nothing at all for getCloudCacheSuccess.
    const char* bad;
  } rows[] = {
      {"switchAccountSuccess", kToken, "switch:acc-9", R"({"accountID":5})"},
      {"fetchIdCardInfoSuccess", R"({"birthday":"2000-01-02"})", "idcard:2000-01-02", "[]"},
      {"queryRealnameInfoSuccess", R"({"status":2,"birthday":"x"})", "query:2", R"({"status":"two"})"},
      {"realnameAuthenticationSuccess", R"({"status":1,"birthday":"1999"})", "auth:1999", "nope"},
      {"fetchPaidAmountMonthlySuccess", R"({"queryAmount":1,"rechargeAmount":6000000000,"status":0})", "paid:6000000000",
       R"({"rechargeAmount":"a lot"})"},
      {"fetchRankingSuccess", R"({"userInfo":{"uid":"me","rank":1},"rankList":[{"uid":"a"},{"uid":"b"}]})",
       "ranking:me:2", R"({"rankList":{}})"},
      {"getCloudCacheSuccess", R"({"fileVersion":3,"fileData":"d"})", "cloud:3:d", ""},
      {"fetchIPv4InfoSuccess", R"({"ip":"1.2.3.4","city":"Xi'an"})", "ip:Xi'an", R"({"city":[1]})"},
      {"questionnaireStart", R"({"surveyId":"s1","completedList":[{"surveyId":"s0","answerId":"a0"}]})", "survey:s1",
       R"({"completedList":"none"})"},
  };
  for (auto& r : rows) {
    got.clear();
    Send(r.message, r.payload);
    EXPECT_EQ(got, std::vector<std::string>{r.expect}) << r.message;
    // The result is deliberately not cleared between the two sends. The good payload has just
    // proved that the slot works, so a size still at 1 can be put down to the refusal.
    Send(r.message, r.bad);
    EXPECT_EQ(got.size(), 1u) << r.message << " accepted " << r.bad;
  }
}

// Tests that login messages wrap the token in a LoginSuccessResult, log the prefixes, the count of
// linked accounts and the account id, and never the payload.
TEST_F(SdkTest, LoginMessagesDeliverTheTokenAndNeverLogIt) {
  struct Row {
    const char* message;
    LoginCallback* slot;
    // The text of the first log line, or null for a login that logs nothing. The next field is the
    // prefix of the line with the number of linked accounts, and it is not always the same: most
    // rows use "sdkLogin:", but sdkLoginUISuccess has its own.
    const char* first;
    const char* count;
  } rows[] = {
      {"sdkLoginSuccess", &M::loginSuccessDelegate, "sdkLogin:", "sdkLogin:"},
      {"sdkLoginDeviceSuccess", &M::loginDeviceSuccessDelegate, "sdkLoginDevice:", "sdkLogin:"},
      {"reLoginFlowSuccess", &M::reLoginFlowSuccessDelegate, "reLoginFlowSuccess:", "sdkLogin:"},
      {"sdkLoginWeChatSuccess", &M::loginWeChatSuccessDelegate, "sdkLoginWeChat:", "sdkLogin:"},
      {"sdkLoginMobileSuccess", &M::loginMobileSuccessDelegate, "sdkLoginMobile:", "sdkLogin:"},
      {"sdkLoginUISuccess", &M::loginUISuccessDelegate, "sdkLoginUISuccess:", "sdkLoginUI:"},
      {"sdkLoginEmailSuccess", &M::loginEmailSuccessDelegate, "sdkLoginEmail:", "sdkLogin:"},
      {"sdkLoginVisitorSuccess", &M::loginVisitorSuccessDelegate, "sdkLoginVisitor:", "sdkLogin:"},
      {"autoLoginTouristSuccess", &M::autoLoginTouristWithUISuccessDelegate, nullptr, nullptr},
  };
  for (auto& r : rows) {
    std::vector<LoginSuccessResult> got;
    *r.slot = [&got](const LoginSuccessResult& res) { got.push_back(res); };
    log.Clear();
    Send(r.message, kToken);
    // Stops the test here when nothing was delivered, because the checks that follow index into
    // the vector.
    ASSERT_EQ(got.size(), 1u) << r.message;
    EXPECT_EQ(got[0].accessToken.sessionToken, "SECRET-TOKEN");
    EXPECT_EQ(got[0].accessToken.linkedAccount.accounts.size(), 2u);
    auto texts = log.Texts();
    if (r.first) {
      // The complete log is compared, so an extra line fails as well as a wrong one. For
      // sdkLoginDeviceSuccess it must be "sdkLoginDevice:", "sdkLogin:2" and "acc-9", in that
      // order.
      EXPECT_EQ(texts, (std::vector<std::string>{r.first, std::string(r.count) + "2", "acc-9"})) << r.message;
    } else {
      EXPECT_TRUE(texts.empty()) << r.message;
    }
    // A token without linked accounts counts 0 and is still delivered.
    log.Clear();
    // The linkedAccount object is missing altogether, which must not be treated as a malformed
    // token.
    Send(r.message, R"({"accountID":"solo","sessionToken":"SECRET-TOKEN"})");
    ASSERT_EQ(got.size(), 2u) << r.message;
    if (r.count) {
      EXPECT_TRUE(log.Contains(std::string(r.count) + "0"));
    }
    // Broken payloads, including one cut in the middle of the token, are refused without quoting it.
    for (const char* bad : {R"({"accountID":"x","sessionToken":"SECRET-TOKEN)", R"({"sessionToken":["SECRET-TOKEN"]})"}) {
      // The count stays at the 2 good deliveries. The first payload ends inside the token text,
      // and the second holds a list where the token string belongs.
      Send(r.message, bad);
      EXPECT_EQ(got.size(), 2u) << r.message;
    }
    *r.slot = nullptr;
  }
  for (const auto& line : log.Texts()) EXPECT_EQ(line.find("SECRET-TOKEN"), std::string::npos) << line;
}

// One object stands in for the three listener interfaces and writes each call as text into a
// shared list, so the tests can compare calls with plain strings and see their order. The
// operation names keep similar events apart: clicked, iclicked and nclicked belong to the
// rewarded, interstitial and native listener.
struct AdRecorder : NimboRewardedVideoListener, NimboInterstitialAdListener, NimboNativeAdListener {
  std::vector<std::string> calls;
  // Produces for example "started(shop,n/u/p)", with network type, ad unit and placement after the
  // entry. Empty fields keep their separators, which is why an event without values reads
  // "shown(,//)".
  void Note(const char* op, const std::string& entry, const NimboAdInfo& info) {
    calls.push_back(std::string(op) + "(" + entry + "," + info.networkType + "/" + info.adUnitId + "/" + info.placementId + ")");
  }
  void onRewardedVideoStarted(const std::string& e, const NimboAdInfo& i) override { Note("started", e, i); }
  // A playback error comes with a code and a message instead of ad info, so it cannot go through
  // Note.
  void onRewardedVideoPlaybackError(const std::string& e, int32_t code, const std::string& msg) override {
    calls.push_back("error(" + e + "," + std::to_string(code) + "," + msg + ")");
  }
  void onRewardedVideoClicked(const std::string& e, const NimboAdInfo& i) override { Note("clicked", e, i); }
  void onRewardedVideoClosed(const std::string& e, const NimboAdInfo& i) override { Note("closed", e, i); }
  void onRewardedVideoCompleted(const std::string& e, const NimboAdInfo& i) override { Note("completed", e, i); }
  void onInterstitialShown(const std::string& e, const NimboAdInfo& i) override { Note("shown", e, i); }
  void onInterstitialClicked(const std::string& e, const NimboAdInfo& i) override { Note("iclicked", e, i); }
  void onInterstitialDismissed(const std::string& e, const NimboAdInfo& i) override { Note("dismissed", e, i); }
  void onNativeAdDidShown(const std::string& e) override { calls.push_back("nshown(" + e + ")"); }
  void onNativeAdDismissed(const std::string& e) override { calls.push_back("ndismissed(" + e + ")"); }
  void onNativeAdClicked(const std::string& e) override { calls.push_back("nclicked(" + e + ")"); }
};

// Arms a slot with a callback that counts its calls, whatever the slot's arguments; the returned
// function reads the count.
template <class... Args>
std::function<size_t()> Arm(std::function<void(Args...)>& slot) {
  // The counter is shared between the callback and the returned reader. It outlives this function,
  // and it can still be read after the slot has been replaced or reset.
  auto hits = std::make_shared<size_t>(0);
  slot = [hits](Args...) { ++*hits; };
  return [hits] { return *hits; };
}
// Overload for slots that hold a listener object rather than a function; the type of the slot
// picks it. It counts the recorded calls, and the returned reader keeps the recorder alive if the
// slot lets go of it. A new listener interface has to be added to AdRecorder before its slot can
// be armed here.
template <class Listener>
std::function<size_t()> Arm(std::shared_ptr<Listener>& slot) {
  auto recorder = std::make_shared<AdRecorder>();
  slot = recorder;
  return [recorder] { return recorder->calls.size(); };
}

// Hides the type of a slot behind two functions, so that slots with different signatures fit in
// one list. Calling arm installs a counting callback and returns the function that reads its
// count; empty tells whether the slot holds nothing.
struct Slot {
  const char* name;
  std::function<std::function<size_t()>()> arm;
  std::function<bool()> empty;
};

// Builds the list by including the slot table with NIMBO_SLOT defined to turn an entry into one
// Slot. The entry's name is used as text for failure messages and as the static member itself, and
// its type is not needed. The test for emptiness works for both functions and shared pointers. The
// macro is undefined again so that another inclusion can define it differently.
std::vector<Slot> AllSlots() {
  return {
#define NIMBO_SLOT(Type, name) {#name, [] { return Arm(M::name); }, [] { return !M::name; }},
#include "ferry/sdk/bridge/nimbo_callback_slots.inc"
#undef NIMBO_SLOT
  };
}

// Tests that the slot list is whole: every slot is emptied by the test reset and is reached by
// some message of the table, so that a slot added to the list without a row fails here.
TEST_F(SdkTest, EverySlotIsResetAndReachedByAMessage) {
  const std::vector<Slot> slots = AllSlots();
  // Guards the loops below, which would pass without checking anything if the table came out
  // empty.
  ASSERT_GT(slots.size(), 100u);
  std::vector<std::function<size_t()>> hits;
  // The readers are stored in the order of the slots, so the same index later links a count to its
  // slot.
  for (const auto& slot : slots) hits.push_back(slot.arm());
  const std::string ad = R"({"gameEntry":"shop","adInfo":{"networkType":"n","adUnitId":"u","placementId":"p"}})";
  // The loop does not know which shape a message wants, so each one gets six payloads: nothing, an
  // empty object, an empty list, a token, an error and an ad event. Payloads that do not fit may
  // be refused; a slot needs just one call to pass.
  for (const auto& message : NimboCallbackManager::MessageNames())
    for (const std::string& payload : {std::string(), std::string("{}"), std::string("[]"), std::string(kToken),
                                       std::string(kError), ad})
      Send(message, payload);
  for (size_t i = 0; i < slots.size(); ++i) {
    // A count of 0 names the slot that no message reached. The check after it makes sure that
    // delivering a message does not empty the slot.
    EXPECT_GT(hits[i](), 0u) << slots[i].name << " is reached by no message";
    EXPECT_FALSE(slots[i].empty()) << slots[i].name;
  }
  // The slots were filled and shown to be so just above, which makes their emptiness after this
  // call the work of the reset.
  NimboCallbackManager::ResetForTesting();
  for (const auto& slot : slots) EXPECT_TRUE(slot.empty()) << slot.name << " survives the reset";
}

// Ad events carry JSON with an entry and an ad info object, while playback errors and native ad
// events pass their raw payload on as the entry. A gameEntry of the wrong type does not refuse an
// interstitial event: it becomes empty, and so do the missing ad info fields.
TEST_F(SdkTest, AdEventsCallTheListenerWithEntryAndAdInfo) {
  const std::string ad = R"({"gameEntry":"shop","adInfo":{"networkType":"n","adUnitId":"u","placementId":"p"}})";
  struct Row {
    const char* message;
    std::string payload;
    std::string expect;
  } rows[] = {
      {"rewardedVideoDidAppear", ad, "started(shop,n/u/p)"},
      {"rewardedVideoDidDisappear", ad, "closed(shop,n/u/p)"},
      {"rewardedVideoDidReceiveTap", ad, "clicked(shop,n/u/p)"},
      {"rewardedVideoDidFinishPlay", ad, "completed(shop,n/u/p)"},
      {"rewardedVideoDidFailToPlay", "raw text", "error(raw text,1,error)"},
      {"interstitialDidAppear", ad, "shown(shop,n/u/p)"},
      {"interstitialDidDisappear", ad, "dismissed(shop,n/u/p)"},
      {"interstitialDidReceiveTap", ad, "iclicked(shop,n/u/p)"},
      {"interstitialDidAppear", R"({"gameEntry":3,"adInfo":{}})", "shown(,//)"},
      {"onNativeAdDidShown", "raw", "nshown(raw)"},
      {"onNativeAdDismissed", "raw", "ndismissed(raw)"},
      {"onNativeAdClicked", "raw", "nclicked(raw)"},
  };
  // Without listeners nothing is read, so nothing is refused either.
  for (auto& r : rows) Send(r.message, "broken");
  // This has to be checked before the listeners are set below, since the text "broken" would be
  // refused as soon as there was someone to read it for.
  EXPECT_FALSE(log.Contains("rejected"));

  // The same recorder sits in the three listener slots, so an event sent to the wrong interface
  // still lands in the list, under a different operation name.
  auto rec = std::make_shared<AdRecorder>();
  M::rewardedVideoListener = rec;
  M::interstitialAdListener = rec;
  M::nativeAdListener = rec;
  for (auto& r : rows) {
    rec->calls.clear();
    Send(r.message, r.payload);
    EXPECT_EQ(rec->calls, std::vector<std::string>{r.expect}) << r.message;
  }
  rec->calls.clear();
  // Both gameEntry and adInfo must be present, and adInfo must be an object. This is stricter than
  // the number accepted as gameEntry above: a value of the wrong type there is tolerated, a
  // missing one is not.
  for (const char* bad : {"broken", "[]", R"({"gameEntry":"shop"})", R"({"adInfo":{}})", R"({"gameEntry":"s","adInfo":5})"})
    Send("rewardedVideoDidAppear", bad);
  EXPECT_TRUE(rec->calls.empty());
}

// Tests the conversions of each data feed and that a refused or empty map changes nothing.
TEST_F(SdkTest, DataFeedsConvertValuesOrRefuseTheWholeMessage) {
  std::vector<std::string> got;
  // This feed takes strings, and null becomes an empty string. A single number refuses the whole
  // map, so {"a":"1","n":5} does not deliver even its good entry. The expected text has b before
  // a, as sent, so the order of the entries is kept.
  M::setIngameParamsUpdatedListenerDelegate([&](const StringMap& m) { got.push_back("ingame " + Json(m).dump()); });
  M::setAdvertisingIngameParamsUpdatedListenerDelegate([&](const StringMap& m) { got.push_back("ad " + Json(m).dump()); });
  // Here numbers and booleans are turned into text: 5 becomes "5", 1.5 becomes "1.5", and true
  // becomes "True" with a capital letter.
  M::setAFDataUpdatedListenerDelegate([&](const StringMap& m) { got.push_back("af " + Json(m).dump()); });
  // Values pass through as JSON, so nested objects and lists arrive unchanged. A payload that is
  // not an object is still refused.
  M::setATTDataUpdatedListenerDelegate([&](const JsonMap& m) { got.push_back("att " + Json(m).dump()); });
  // Values are converted to integers. A string must be a whole number, true counts 1 and null
  // counts 0. Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Text such as
  // "4x", a list, or 3000000000, which does not fit in 32 bits, refuses the whole map.
  M::setUnreadMessageUpdatedListenerDelegate([&](const IntMap& m) { got.push_back("unread " + Json(m).dump()); });
  struct Row {
    const char* message;
    const char* payload;
    const char* expect;  // null: refused or empty, no call
  } rows[] = {
      {"inGameOnlineParams", R"({"b":"2","a":null})", R"(ingame {"b":"2","a":""})"},
      {"inGameOnlineParams", R"({"a":"1","n":5})", nullptr},
      {"inGameOnlineParams", "{}", nullptr},
      {"inGameOnlineParams", "[]", nullptr},
      {"advertisingInGameOnlineParams", R"({"x":"y"})", R"(ad {"x":"y"})"},
      {"advertisingInGameOnlineParams", R"({"x":true})", nullptr},
      {"aFInstallConversionData", R"({"a":"1","n":5,"t":true,"f":false,"d":1.5})",
       R"(af {"a":"1","n":"5","t":"True","f":"False","d":"1.5"})"},
      {"aFInstallConversionData", "not json", nullptr},
      {"aTTInstallConversionData", R"({"o":{"k":[1,2]},"s":"v"})", R"(att {"o":{"k":[1,2]},"s":"v"})"},
      {"aTTInstallConversionData", "5", nullptr},
      {"unreadMessageUpdated", R"({"i":3,"s":"42","h":2.5,"g":3.5,"t":true,"z":null})",
       R"(unread {"i":3,"s":42,"h":2,"g":4,"t":1,"z":0})"},
      {"unreadMessageUpdated", R"({"i":3,"s":"4x"})", nullptr},
      {"unreadMessageUpdated", R"({"i":3000000000})", nullptr},
      {"unreadMessageUpdated", R"({"i":[1]})", nullptr},
  };
  for (auto& r : rows) {
    got.clear();
    Send(r.message, r.payload);
    if (r.expect) {
      EXPECT_EQ(got, std::vector<std::string>{r.expect}) << r.message << " " << r.payload;
    } else {
      EXPECT_TRUE(got.empty()) << r.message << " " << r.payload;
    }
  }
  // For the unread map with the number that is too large, the log must hold the payload itself
  // behind the prefix 111.
  EXPECT_TRUE(log.Contains("111{\"i\":3000000000}"));
}

// Tests that a listener set late gets the last non-empty map at once, with the set and replay lines.
TEST_F(SdkTest, DataFeedReplaysTheStoredMapToALateListener) {
  Send("inGameOnlineParams", R"({"k":"v1"})");
  Send("inGameOnlineParams", R"({"k2":"v2"})");  // replaces, no merging
  Send("inGameOnlineParams", "{}");              // stores nothing
  Send("inGameOnlineParams", R"({"k":1})");      // refused
  // Drops the lines logged while the four messages came in, so that the comparison below sees what
  // the setter alone writes.
  log.Clear();
  std::vector<std::string> got;
  // The replay happens inside this call, before it returns, so a listener must be ready to run at
  // the moment it is set.
  M::setIngameParamsUpdatedListenerDelegate([&](const StringMap& m) { got.push_back(Json(m).dump()); });
  EXPECT_EQ(got, std::vector<std::string>{R"({"k2":"v2"})"});
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"set ingame params listener",
                                                   R"(call as the ingameParams is not null {"k2":"v2"})"}));

  // Each feed keeps its own data: nothing stored yet for the others.
  struct Row {
    const char* message;
    const char* payload;
    // The listener types of the feeds differ, so each row brings its own function that sets a
    // listener adding to the given list.
    std::function<void(std::vector<std::string>&)> set;
    const char* setLine;
    const char* replayLine;
  } rows[] = {
      {"advertisingInGameOnlineParams", R"({"a":"b"})",
       [](auto& g) { M::setAdvertisingIngameParamsUpdatedListenerDelegate([&g](const StringMap&) { g.push_back("ad"); }); },
       "set ad ingame params listener", "call as the ad ingameParams is not null "},
      {"aFInstallConversionData", R"({"a":1})",
       [](auto& g) { M::setAFDataUpdatedListenerDelegate([&g](const StringMap&) { g.push_back("af"); }); },
       "set af data listener", "call as the afData is not null "},
      {"aTTInstallConversionData", R"({"a":1})",
       [](auto& g) { M::setATTDataUpdatedListenerDelegate([&g](const JsonMap&) { g.push_back("att"); }); },
       "set att data listener", "call as the attData is not null "},
      {"unreadMessageUpdated", R"({"a":1})",
       [](auto& g) { M::setUnreadMessageUpdatedListenerDelegate([&g](const IntMap&) { g.push_back("unread"); }); },
       "set unread message updated listener", "call as the unreadMessageData is not null "},
  };
  for (auto& r : rows) {
    got.clear();
    log.Clear();
    r.set(got);
    EXPECT_TRUE(got.empty()) << r.message;
    // The exact comparison shows that no replay line is written while the feed has nothing stored,
    // even though other feeds already have data by then.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{r.setLine});
    Send(r.message, r.payload);
    ASSERT_EQ(got.size(), 1u) << r.message;
    log.Clear();
    r.set(got);
    // The second listener replaces the first and gets the stored map at once, so the count goes
    // from 1 to 2.
    EXPECT_EQ(got.size(), 2u) << r.message;
    EXPECT_TRUE(log.Contains(r.replayLine)) << r.message;
  }
}

TEST_F(SdkTest, StructuredResults) {
  // The outer optional tells whether the callback ran, the inner one whether it was given a list.
  // Both are needed because this message calls back even when it has no list to give.
  std::optional<std::optional<JsonList>> invitees;
  M::fetchInviteeListSuccessDelegate = [&](const std::optional<JsonList>& l) { invitees = l; };
  Send("fetchInviteeListSuccess", R"([{"id":1},"x"])");
  ASSERT_TRUE(invitees && *invitees);
  EXPECT_EQ((*invitees)->size(), 2u);
  // An object instead of a list is reported as no list. The outer value is reset before the next
  // send so that the empty payload has to prove its own call.
  Send("fetchInviteeListSuccess", R"({"id":1})");
  EXPECT_FALSE(*invitees);
  invitees.reset();
  Send("fetchInviteeListSuccess", "");
  ASSERT_TRUE(invitees);
  EXPECT_FALSE(*invitees);

  // Starts with an old entry, so the checks below depend on the callback having replaced the
  // vector.
  std::vector<NimboInviteBonusCategory> bonus{{1, {}, "old"}};
  int bonusCalls = 0;
  M::fetchInviteBonusListSuccessDelegate = [&](const std::vector<NimboInviteBonusCategory>& l) {
    ++bonusCalls;
    bonus = l;
  };
  Send("fetchInviteBonusSuccess",
       R"([{"total":9000000000,"category":"c1","bonusList":[{"inviteId":"i","pkey":"k","accept":true}]},{"total":0,"category":"c2","bonusList":[]}])");
  ASSERT_EQ(bonus.size(), 2u);
  // The total is larger than 32 bits can hold, so it must stay a 64-bit number from the parser to
  // the record.
  EXPECT_EQ(bonus[0].total, 9000000000LL);
  EXPECT_EQ(bonus[0].bonusList[0].pkey, "k");
  EXPECT_EQ(bonus[1].category, "c2");
  EXPECT_EQ(log.Count("invite bonus category foreach"), 2u);
  // One total of the wrong type refuses the whole list, and the two categories from before stay in
  // place.
  Send("fetchInviteBonusSuccess", R"([{"total":"many","category":"c","bonusList":[]}])");
  EXPECT_EQ(bonus.size(), 2u);
  Send("fetchInviteBonusSuccess", "");
  EXPECT_TRUE(log.Contains("invite bonus category list is null"));
  EXPECT_TRUE(bonus.empty());
  // Three messages make two calls: the good list and the empty payload, which counts as an empty
  // list. The malformed one in between is dropped.
  EXPECT_EQ(bonusCalls, 2);

  std::optional<std::vector<SurveyCompleteInfo>> surveys;
  Send("getCompleteSurveyListSuccess", "broken");  // no callback: not even read
  EXPECT_FALSE(log.Contains("getCompleteSurveyListSuccess rejected"));
  M::getSurveyCompleteListSuccessDelegate = [&](const std::vector<SurveyCompleteInfo>& l) { surveys = l; };
  // The three elements give two surveys. The number 7 is skipped because it is not an object, and
  // the answerId 5 becomes an empty string because it is not text.
  Send("getCompleteSurveyListSuccess", R"([{"surveyId":"s","answerId":5},7,{"surveyId":"t","answerId":"a"}])");
  ASSERT_TRUE(surveys);
  ASSERT_EQ(surveys->size(), 2u);
  EXPECT_EQ((*surveys)[0].answerId, "");
  EXPECT_EQ((*surveys)[1].answerId, "a");
  surveys.reset();
  // None of these may call back: an object instead of a list, an element without an answerId, and
  // text that is not JSON. A missing answerId refuses the message, whereas one of the wrong type
  // is accepted above.
  for (const char* bad : {R"({"surveyId":"s"})", R"([{"surveyId":"s"}])", "broken"}) Send("getCompleteSurveyListSuccess", bad);
  EXPECT_FALSE(surveys);
  // An empty list is a valid answer and must be delivered, unlike the payloads before it.
  Send("getCompleteSurveyListSuccess", "[]");
  ASSERT_TRUE(surveys);
  EXPECT_TRUE(surveys->empty());
}

// A success message with an empty or whitespace payload goes to the failure callback instead, with
// a fixed client error. A payload that is present but malformed calls neither slot, so the four
// messages leave three entries.
TEST_F(SdkTest, BlankSceneEntryBecomesTheFixedFailure) {
  std::vector<std::string> got;
  M::getSceneEntryInfoSuccessDelegate = [&](const SceneEntryInfo& i) { got.push_back("ok:" + i.title + (i.show ? "!" : "")); };
  M::getSceneEntryInfoFailedDelegate = [&](const NimboSDKError& e) { got.push_back(e.ToString()); };
  Send("getSceneEntryInfoSuccess", R"({"title":"T","show":true})");
  Send("getSceneEntryInfoSuccess", "  \t ");
  Send("getSceneEntryInfoSuccess", "");
  Send("getSceneEntryInfoSuccess", R"({"show":"yes"})");
  // Compared to the letter, including the spelling of the message, so a change to that text in the
  // manager has to be made here too.
  const std::string fixed =
      "{errorDomain=OrbitaneErrorDomainClient,domainCode=-1, domainMessage=scene etnry info is empty, clientCode=-1, "
      "clientMessage=scene etnry info is empty, exception=scene etnry info is empty}";
  EXPECT_EQ(got, (std::vector<std::string>{"ok:T!", fixed, fixed}));
}

// Tests that two outstanding remote calls answered in reverse order each reach their own callbacks,
// and that an answer for an id already answered is ignored.
TEST_F(SdkTest, CallFunctionAnswersInReverseOrderFindTheirOwnCallbacks) {
  std::vector<std::string> got;
  auto& sdk = NimboSdk::getInstance();
  // The two calls mark their results with different digits, and with a colon for success or an
  // exclamation mark for failure. An answer handed to the wrong call or the wrong callback can be
  // read off the list.
  sdk.callFunction(std::string("first"), std::string("p1"), [&](const std::string& r) { got.push_back("1:" + r); },
                   [&](const NimboSDKError& e) { got.push_back("1!" + e.ToString()); });
  sdk.callFunction(std::string("second"), std::nullopt, [&](const std::string& r) { got.push_back("2:" + r); },
                   [&](const NimboSDKError& e) { got.push_back("2!" + e.ToString()); });
  ASSERT_EQ(bridge->calls.size(), 2u);
  auto first = *ParseJsonOrNull(bridge->calls[0]);
  auto second = *ParseJsonOrNull(bridge->calls[1]);
  // Comparing the dumped text fixes the names of the keys and their order, and shows that no other
  // key is sent.
  EXPECT_EQ(first.dump(), Json({{"callId", first["callId"]}, {"actionName", "first"}, {"actionParams", "p1"}}).dump());
  std::vector<std::string> keys;
  for (auto it = second.begin(); it != second.end(); ++it) keys.push_back(it.key());
  // Parameters that were not given leave their key out altogether instead of sending it as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"callId", "actionName"}));
  std::string id1 = first["callId"], id2 = second["callId"];
  EXPECT_NE(id1, id2);
  // The id has the usual text form of a UUID in lower case: 32 hexadecimal digits and 4 hyphens
  // make 36 characters, and the first hyphen follows 8 digits.
  EXPECT_EQ(id1.size(), 36u);
  EXPECT_EQ(id1[8], '-');
  EXPECT_EQ(id1.find_first_not_of("0123456789abcdef-"), std::string::npos);

  // The error is a JSON text stored as a string inside the outer JSON, so it has to be parsed a
  // second time. The second call is answered first, so matching by order of sending would fail.
  Send("callFunctionFailed", Json({{"callId", id2}, {"error", kError}}).dump());
  Send("callFunctionSuccess", Json({{"callId", id1}, {"response", "r1"}}).dump());
  Send("callFunctionSuccess", Json({{"callId", id1}, {"response", "again"}}).dump());
  Send("callFunctionSuccess", Json({{"callId", "unknown"}, {"response", "x"}}).dump());
  EXPECT_EQ(got, (std::vector<std::string>{"2!{errorDomain=D,domainCode=7, domainMessage=dm, clientCode=8, clientMessage=cm}",
                                           "1:r1"}));
  // An answer removes the entry of its call, whether it succeeded or failed, and the unknown id
  // must not leave one behind.
  EXPECT_TRUE(M::functionCallbackMap().empty());
}

// A missing name is reported to the failure callback before callFunction returns, without a stored
// entry or a message to the bridge. The second call has no callback at all and must simply do
// nothing.
TEST_F(SdkTest, CallFunctionWithoutNameFailsAtOnceAndSendsNothing) {
  std::vector<std::string> got;
  NimboSdk::getInstance().callFunction(std::nullopt, std::string("p"), nullptr,
                                       [&](const NimboSDKError& e) { got.push_back(e.ToString()); });
  NimboSdk::getInstance().callFunction(std::nullopt, std::string("p"), nullptr, nullptr);
  EXPECT_EQ(got, std::vector<std::string>{
                     "{errorDomain=OrbitaneErrorDomainClient,domainCode=-1, domainMessage=action name is empty, "
                     "clientCode=-1, clientMessage=action name is empty, exception=action name is empty}"});
  EXPECT_TRUE(bridge->calls.empty());
  EXPECT_TRUE(M::functionCallbackMap().empty());
  NimboSdk::getInstance().callFunction(std::string(""), std::nullopt, nullptr, nullptr);
  EXPECT_EQ(bridge->calls.size(), 1u);  // an empty but present name is sent
}

// Tests that a call whose error cannot be read still ends, with a client error that quotes nothing.
TEST_F(SdkTest, CallFunctionFailureWithBrokenErrorStillEndsTheCall) {
  // The first text holds a marker that must not turn up in the error. The second is empty, and the
  // third is valid JSON but not an object.
  for (const std::string broken : {"not json {token-123}", "", "[1, 2]"}) {
    SCOPED_TRACE(broken);
    std::vector<NimboSDKError> failures;
    NimboSdk::getInstance().callFunction(std::string("a"), std::nullopt, nullptr,
                                         [&](const NimboSDKError& e) { failures.push_back(e); });
    // The bridge keeps the calls of the earlier rounds, so the id has to come from the last one.
    std::string id = (*ParseJsonOrNull(bridge->calls.back()))["callId"];
    // The outer JSON is intact and the id can be found; what cannot be read is the error text
    // inside it.
    Send("callFunctionFailed", Json({{"callId", id}, {"error", broken}}).dump());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].errorDomain.value_or(""), "OrbitaneErrorDomainClient");
    EXPECT_EQ(failures[0].ToString().find("token-123"), std::string::npos);
    // The entry must be gone even though its error was unreadable, or the readable error sent next
    // for the same id would call back a second time.
    EXPECT_EQ(M::functionCallbackMap().count(id), 0u);
    Send("callFunctionFailed", Json({{"callId", id}, {"error", kError}}).dump());
    EXPECT_EQ(failures.size(), 1u);  // answered once
  }
}

// Shows the difference from callFunction: a login has no id, so its answer goes to whatever
// callback the slot holds at that time. The second login replaces the callback of the first, which
// then gets nothing, while the second gets both answers.
TEST_F(SdkTest, SlotsKeepTheLastCallbackAndSdkLogPassesThrough) {
  int first = 0, second = 0;
  NimboSdk::getInstance().login([&](const LoginSuccessResult&) { ++first; }, nullptr);
  NimboSdk::getInstance().login([&](const LoginSuccessResult&) { ++second; }, nullptr);
  Send("sdkLoginSuccess", kToken);
  Send("sdkLoginSuccess", kToken);  // unsolicited: the slot is never cleared
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);
  // The payload of this message is itself the log text, which lets the Java side write into the
  // same log.
  Send("sdkLog", "hello from java");
  EXPECT_TRUE(log.Contains("hello from java"));
  // An unknown name is not an error that throws; the return value tells the caller that nothing
  // took the message.
  EXPECT_FALSE(NimboCallbackManager::Dispatch("noSuchMessage", ""));
}

// An exception from a callback must stop inside Dispatch, because the caller there cannot be
// expected to handle it. The error line names the message and repeats the text of the exception,
// which is what leads back to the callback at fault.
TEST_F(SdkTest, AThrowingCallbackIsLoggedAndGoesNoFurther) {
  M::getRedeemSuccessDelegate = [](const std::string&) { throw std::runtime_error("game bug"); };
  EXPECT_NO_THROW(NimboCallbackManager::Dispatch("getRedeemSuccess", "x"));
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[NimboSDK] getRedeemSuccess callback failed: game bug"));
}

// A name listed twice would make the set smaller than the list. The empty payloads are then sent
// without setting a callback in this test, so messages must also cope with empty slots, and a
// listed name that nothing handles would show up in the log.
TEST_F(SdkTest, EveryMessageNameIsUniqueAndDelivered) {
  auto names = NimboCallbackManager::MessageNames();
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  for (const auto& n : names) Send(n, "");
  EXPECT_FALSE(log.Contains("has no receiver"));
}

}  // namespace
}  // namespace ferry::test
