#include "ferry/sdk/bridge/nimbo_android.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/java/java_messages.h"
#include "ferry/platform/log.h"
#include "ferry/platform/scene.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "tests/support/java_fixture.h"

namespace ferry::test {
namespace {

using namespace NimboNS;
using platform::Json;

// The bridge looks for kBridge first and takes kFallback only when the first cannot be loaded. The
// other classes serve their own groups of calls and work without either of these two.
constexpr const char* kBridge = "com.game_engine_bridge.NimboEnginePlugin";
constexpr const char* kFallback = "com.nimbo.NimboEnginePlugin";
constexpr const char* kUI = "com.mobile_sdk.ui.plugin.GamePlugin";
constexpr const char* kLife = "com.mobile_sdk.core.plugin.LifeCycleBridge";
constexpr const char* kAds = "com.orbitane.OrbitaneSDK";
constexpr const char* kPush = "com.vusk.push.core.plugin.GamePlugin";

// Resets the static state around each test, because callback slots and the held bridge class
// outlive a NimboAndroid object and would carry over into the next test.
class NimboAndroidTest : public JavaTest {
 protected:
  void SetUp() override {
    JavaTest::SetUp();
    // Both resets come before the constructor, so that its set-up starts from no receiver and no
    // held class.
    NimboCallbackManager::ResetForTesting();
    NimboAndroid::ReleaseBridgeClassForTesting();
    bridge = std::make_unique<NimboAndroid>();
    // The engine was reset since the one-time set-up made the receiver; tests need their own.
    if (!NimboCallbackManager::Instance()) {
      // The first call makes the object that answers are sent to. The second hooks the
      // application's quit, which is what releases the bridge class in the quit tests.
      NimboBase::InitCallbackManager();
      NimboAndroid::AttachQuitHandler();
    }
  }
  void TearDown() override {
    // The bridge goes first because its destruction sends events that are still waiting, and that
    // needs the bridge class and the Java side still in place.
    bridge.reset();
    NimboCallbackManager::ResetForTesting();
    NimboAndroid::ReleaseBridgeClassForTesting();
    JavaTest::TearDown();
  }
  std::unique_ptr<NimboAndroid> bridge;
};

// ---- each family reaches the right class and method with the right values and types ----

struct CallCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::function<void(NimboAndroid&)> call;
  const char* cls;
  const char* method;
  // JSON array of the argument values, compared after parsing, so spacing does not matter.
  const char* args;
  // JSON array of the Java parameter types. Values alone cannot tell an int from a long, or show
  // which type a null was passed as.
  const char* types;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the bytes of
// the struct.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

// Empty callbacks for cases that look only at the outgoing call.
const auto kNoError = [](const NimboSDKError&) {};
const auto kNoText = [](const std::string&) {};
const auto kNoLogin = [](const LoginSuccessResult&) {};

class NimboAndroidCallTest : public NimboAndroidTest, public ::testing::WithParamInterface<CallCase> {};

// One operation must give exactly one Java call. The size check is an ASSERT because the lines
// after it read calls[0].
TEST_P(NimboAndroidCallTest, ReachesTheJavaMethod) {
  const CallCase& c = GetParam();
  ASSERT_NO_THROW(c.call(*bridge));
  Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u) << calls.dump();
  EXPECT_EQ(calls[0]["class"], c.cls);
  EXPECT_EQ(calls[0]["method"], c.method);
  EXPECT_EQ(calls[0]["args"], Json::parse(c.args));
  EXPECT_EQ(calls[0]["types"], Json::parse(c.types));
}

// The pointer leads into the temporary parsed value. Dereferencing it in the return statement
// copies the map out before that temporary is destroyed.
JsonMap Event() { return *Json::parse(R"({"level":3,"name":"x"})").get_ptr<const Json::object_t*>(); }

// The rows also fix how a missing value travels, which differs by operation: init, loginWithDevice
// and logThinkingEvent send a null String, logDetailEvent sends empty text, addEventGlobalParams
// sends an empty HashMap, and getSceneEntryInfo sends the four letters "null". Changing one to
// match another changes what Java receives. CloudSave uses 1 << 40 = 1099511627776, which does not
// fit 32 bits, to show that the number crosses as a long.
INSTANTIATE_TEST_SUITE_P(
    Families, NimboAndroidCallTest,
    ::testing::Values(
        // start-up and account
        CallCase{"InitWithoutVersion", [](NimboAndroid& b) { b.init([](const InitSuccessResult&) {}, kNoError); },
                 kBridge, "init", "[null]", R"(["String"])"},
        CallCase{"InitWithVersion",
                 [](NimboAndroid& b) { b.init(NString("1.2.3"), [](const InitSuccessResult&) {}, kNoError); }, kBridge,
                 "init", R"(["1.2.3"])", R"(["String"])"},
        CallCase{"LoginWithMobileOneKey",
                 [](NimboAndroid& b) { b.loginWithMobile(NString("13800000000"), NString("1234"), true, kNoLogin, kNoError); },
                 kBridge, "loginWithMobile", R"(["13800000000","1234",null,true])",
                 R"(["String","String","String","boolean"])"},
        CallCase{"LoginWithEmailMissingCode",
                 [](NimboAndroid& b) { b.loginWithEmail(NString("a@b"), NString("pw"), std::nullopt, kNoLogin, kNoError); },
                 kBridge, "loginWithEmail", R"(["a@b","pw",null,null])", R"(["String","String","String","String"])"},
        CallCase{"DeviceLoginSendsANullString", [](NimboAndroid& b) { b.loginWithDevice(kNoLogin, kNoError); }, kBridge,
                 "loginWithDevice", "[null]", R"(["String"])"},
        CallCase{"UIListenerOnTheUIClass", [](NimboAndroid& b) { b.setUIListener(kNoText); }, kUI, "setUIListener", "[]",
                 "[]"},
        CallCase{"OnlyTouristAsksIsOnlyDevice", [](NimboAndroid& b) { (void)b.isAccountOnlyTourist(); }, kUI,
                 "isOnlyDevice", "[]", "[]"},
        // identity
        CallCase{"GameVersion", [](NimboAndroid& b) { (void)b.getGameVersion(); }, kBridge, "getVersion", "[]", "[]"},
        CallCase{"Sha256AsksSha1", [](NimboAndroid& b) { (void)b.getAppSignSHA256(); }, kBridge, "getAppSignSHA1", "[]",
                 "[]"},
        // analytics
        CallCase{"CustomEventAsJson", [](NimboAndroid& b) { b.logCustomEvent(NString("e"), Event()); }, kBridge,
                 "logCustomEvent", R"(["e","{\"level\":3,\"name\":\"x\"}"])", R"(["String","String"])"},
        CallCase{"CustomEventWithoutData", [](NimboAndroid& b) { b.logDetailEvent(NString("e"), std::nullopt); },
                 kBridge, "logDetailEvent", R"(["e",""])", R"(["String","String"])"},
        CallCase{"TestLog", [](NimboAndroid& b) { b.testLog(NString("hello")); }, kBridge, "logCustomEvent",
                 R"(["hello",""])", R"(["String","String"])"},
        CallCase{"GlobalParamsWithoutAMapSendAnEmptyMap", [](NimboAndroid& b) { b.addEventGlobalParams(std::nullopt); },
                 kBridge, "setEventGlobalParams", "[{}]", R"(["HashMap"])"},
        CallCase{"GlobalParams", [](NimboAndroid& b) { b.addEventGlobalParams(StringMap{{"k", "v"}}); }, kBridge,
                 "setEventGlobalParams", R"([{"k":"v"}])", R"(["HashMap"])"},
        CallCase{"PlayerInfoWithExtraData",
                 [](NimboAndroid& b) {
                   // The extra data crosses as a real HashMap, unlike the data of logCustomEvent,
                   // which is turned into JSON text first. The 9 crosses as a primitive int.
                   b.logPlayerInfo(NString("n"), NString("id"), 9, NString("s"), NString("sid"), StringMap{{"vip", "1"}});
                 },
                 kBridge, "logPlayerInfo", R"(["n","id",9,"s","sid",{"vip":"1"}])",
                 R"(["String","String","int","String","String","HashMap"])"},
        // ads
        CallCase{"RewardVideoGoesToTheAdsClass", [](NimboAndroid& b) { b.showRewardVideoAd(NString("entry")); }, kAds,
                 "showVideoAd", R"(["entry"])", R"(["String"])"},
        CallCase{"NativeAdFixed",
                 [](NimboAndroid& b) { b.showNativeAdFixed(NString("e"), SDKNavtiveAdPosition::topCenter, 2.5f); }, kAds,
                 "showNativeAdFixed", R"(["e",1,2.5])", R"(["String","int","float"])"},
        CallCase{"HasInterstitial", [](NimboAndroid& b) { (void)b.hasInterstitial(NString("e")); }, kAds,
                 "hasInterstitial", R"(["e"])", R"(["String"])"},
        // data feeds, second analytics service, sharing
        CallCase{"AFData", [](NimboAndroid& b) { b.setAFDataUpdatedListener([](const StringMap&) {}); }, kBridge,
                 "getAFInstallConversionData", "[]", "[]"},
        CallCase{"ThinkingEventWithoutParams", [](NimboAndroid& b) { b.logThinkingEvent(NString("t"), std::nullopt); },
                 kBridge, "logThinkingEvent", R"(["t",null])", R"(["String","String"])"},
        CallCase{"ShareToFacebook",
                 [](NimboAndroid& b) { b.openShareToFacebook(NString("menu"), NimboOverseaSahreData("a.png"), [] {}, kNoError); },
                 kBridge, "openShareToFacebook", R"(["menu","{\"imgPath\":\"a.png\"}"])", R"(["String","String"])"},
        // player services
        CallCase{"GameCenterLinksGoogle", [](NimboAndroid& b) { b.linkWithGameCenter([](const auto&) {}, kNoError); },
                 kBridge, "linkGoogle", "[]", "[]"},
        CallCase{"CloudSave",
                 [](NimboAndroid& b) { b.saveCloudCache(NString("u"), int64_t{1} << 40, NString("d"), [] {}, kNoError); },
                 kBridge, "saveCloudFile", R"(["u",1099511627776,"d"])", R"(["String","long","String"])"},
        CallCase{"Ranking", [](NimboAndroid& b) { b.fetchRanking(NString("u"), 2, 50, [](const auto&) {}, kNoError); },
                 kBridge, "fetchRanking", R"(["u",2,50])", R"(["String","int","int"])"},
        CallCase{"OnlineTimeOnTheLifeCycleClass", [](NimboAndroid& b) { (void)b.getOnlineTime(); }, kLife,
                 "getOnlineTime", "[]", "[]"},
        CallCase{"PushAlias", [](NimboAndroid& b) { b.setPushAlias(NString("al")); }, kPush, "setAlias", R"(["al"])",
                 R"(["String"])"},
        CallCase{"BindMobileWithCallbacks", [](NimboAndroid& b) { b.showBindMobileUI(kNoText, kNoError); }, kUI,
                 "showBindMobileWithCallback", "[]", "[]"},
        CallCase{"OpenRateInAShop", [](NimboAndroid& b) { (void)b.openRate(NString("gp")); }, kBridge, "openRating",
                 R"(["gp"])", R"(["String"])"},
        CallCase{"SceneEntryWithoutAMap",
                 [](NimboAndroid& b) { b.getSceneEntryInfo(std::nullopt, [](const auto&) {}, kNoError); }, kBridge,
                 "getSceneEntryInfo", R"(["null"])", R"(["String"])"},
        CallCase{"RequestPermission",
                 [](NimboAndroid& b) {
                   // The vector crosses as a Java object array with one bean per entry; the braces
                   // fill purposeTitle, then permissionName. The title is not ASCII, so the row
                   // also shows that such text reaches Java unchanged.
                   b.requestPermission(std::vector<NimboPermissionsInfo>{{"相机", "android.permission.CAMERA"}}, [] {},
                                       [] {});
                 },
                 kBridge, "requestPermission",
                 R"([[{"purposeTitle":"相机","permissionName":"android.permission.CAMERA"}]])",
                 R"(["PermissionPurposeBean[]"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- slots are filled before the call; the answer reaches them ----

TEST_F(NimboAndroidTest, LoginAnswerFromAJavaThreadReachesTheLoginCallback) {
  // The final true makes Java answer from a thread of its own, so the answer arrives at some later
  // frame. That is why the test runs frames until the callback has fired instead of stepping once.
  ScriptReply(kBridge, "login", "NimboManager", "sdkLoginSuccess", R"({"accountID":"a-1","currentNickName":"N"})", true);
  std::optional<LoginSuccessResult> got;
  bridge->login([&](const LoginSuccessResult& r) { got = r; }, kNoError);
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->accessToken.accountID, "a-1");
}

TEST_F(NimboAndroidTest, AnswerDuringTheCallFindsTheNewCallbacks) {
  // The final false sends the answer from inside the linkGoogle call itself. The callbacks must
  // therefore be stored before Java is called; stored afterwards, they would miss this answer.
  ScriptReply(kBridge, "linkGoogle", "NimboManager", "sdkLinkGameCenterSuccess", "", false);
  int gameCenter = 0;
  bridge->linkWithGameCenter([&](const NimboSDKLinkWithGameCenterResult&) { ++gameCenter; }, kNoError);
  // The message is delivered by the frame, and one answer must run the callback once, not twice.
  Step();
  EXPECT_EQ(gameCenter, 1);
}

// Counts objects by name through the whole tree of the loaded scenes. It looks at objects, not
// components, so an object left behind after losing its component still counts.
size_t ObjectsNamed(const std::string& name) {
  size_t n = 0;
  // A std::function, because the lambda calls itself through the captured name.
  std::function<void(platform::GameObject*)> walk = [&](platform::GameObject* o) {
    n += o->name() == name;
    for (auto* k : o->children()) walk(k);
  };
  for (auto* scene : platform::Engine::Get().LoadedScenes())
    for (auto* root : scene->roots()) walk(root);
  return n;
}

// Tests that a second "NimboManager" placed in a scene, before the bridge's start-up or after it,
// leaves exactly one receiver object; that answers sent from a Java thread reach it whichever scene
// is active; and that the quit handler survives a scene change.
class PlacedReceiverTest : public NimboAndroidTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlacedReceiverTest, NeverTakesTheAnswers) {
  const bool placedFirst = GetParam();
  // The templates are registered before the engine reset and loaded after it, so the test relies
  // on them surviving a reset.
  engine().RegisterSceneTemplate("Placed", [](platform::Scene&) {
    platform::GameObject::Create("NimboManager")->AddComponent<NimboCallbackManager>();
  });
  engine().RegisterSceneTemplate("Next", [](platform::Scene&) { platform::GameObject::Create("Level"); });
  engine().Reset();  // drops the receiver SetUp made
  // The reset destroyed the receiver object; this clears the static state that still belongs to
  // it.
  NimboCallbackManager::ResetForTesting();
  ScriptReply(kBridge, "init", "NimboManager", "sdkInitSuccess", "", true);
  // In this order the placed component exists before start-up, so start-up has to cope with a
  // receiver that sits in an ordinary scene.
  if (placedFirst) engine().LoadScene("Placed");
  NimboBase::InitCallbackManager();
  NimboAndroid::AttachQuitHandler();
  if (!placedFirst) engine().LoadScene("Placed");
  Step();  // a duplicate's removal lands at the end of the frame
  // Objects and components are counted separately: removing only the duplicate's component would
  // leave a second object with the name that answers are addressed to.
  EXPECT_EQ(ObjectsNamed("NimboManager"), 1u);
  ASSERT_EQ(engine().FindObjectsOfType<NimboCallbackManager>().size(), 1u);
  // The persistent scene is what keeps the receiver alive when "Next" is loaded below.
  EXPECT_EQ(NimboCallbackManager::Instance()->gameObject()->scene(), engine().PersistentScene());

  int inits = 0;
  bridge->init([&](const InitSuccessResult&) { ++inits; }, kNoError);
  // The reply comes from a Java thread, so frames must run before it is counted. The count must
  // reach exactly 1; two deliveries in one frame would jump past it and fail.
  EXPECT_TRUE(RunUntil([&] { return inits == 1; })) << "lost while the placed one's scene is active";
  engine().LoadScene("Next");
  bridge->init([&](const InitSuccessResult&) { ++inits; }, kNoError);
  EXPECT_TRUE(RunUntil([&] { return inits == 2; })) << "lost after a scene change";
  EXPECT_FALSE(log.Contains("has no receiver"));

  // The bridge class is held since the first init; quitting still releases it.
  UseBridgeJars(BridgeJars::None);
  // With no bridge jar left, a call can work only through the class already held. The exception
  // that follows therefore shows that the quit let go of it.
  engine().NotifyApplicationQuit();
  EXPECT_THROW(bridge->openPrevention(), NimboBridgeError);
}

INSTANTIATE_TEST_SUITE_P(Receivers, PlacedReceiverTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PlacedBeforeStartUp" : "PlacedAfterStartUp"; });

// Covers operations with no Java method behind them. Their callbacks land in the static slots,
// addLocalNotification still reports true, and no Java call is recorded.
TEST_F(NimboAndroidTest, OperationsWithoutACallOnlyStoreTheirCallbacks) {
  bridge->fetchPaidAmount(kNoText, kNoError);
  EXPECT_TRUE(static_cast<bool>(NimboCallbackManager::fetchPaidAmountSuccessDelegate));
  EXPECT_TRUE(static_cast<bool>(NimboCallbackManager::fetchPaidAmountFailedDelegate));
  EXPECT_TRUE(bridge->addLocalNotification(NimboSDKLocalMsg{}));
  bridge->showGuidPageView(kNoText);
  EXPECT_EQ(TakeCalls().size(), 0u);
}

TEST_F(NimboAndroidTest, CallFunctionSendsTheRequestWithItsCallId) {
  std::string response;
  bridge->callFunction(NString("act"), NString("{}"), [&](const std::string& r) { response = r; }, kNoError);
  Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The request is a single JSON text argument, so it is parsed again to reach its fields.
  auto request = Json::parse(calls[0]["args"][0].get<std::string>());
  std::string id = request["callId"];
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(request["actionName"], "act");
  // The answer has to carry the id taken from the request to find its callback. Dispatch is called
  // directly here, so the callback has run by the time it returns and no frame is needed.
  NimboCallbackManager::Dispatch("callFunctionSuccess", Json{{"callId", id}, {"response", "ok"}}.dump());
  EXPECT_EQ(response, "ok");
}

// ---- results ----

TEST_F(NimboAndroidTest, ResultsAreReadFromTheirText) {
  // Java results come back as text or null, and a null token means that there is no token, not an
  // error.
  ScriptReturn(kBridge, "currentAccessToken", std::nullopt);
  EXPECT_FALSE(bridge->currentAccessToken().has_value());
  ScriptReturn(kBridge, "currentAccessToken", R"({"accountID":"x"})");
  ASSERT_TRUE(bridge->currentAccessToken().has_value());
  EXPECT_EQ(bridge->currentAccessToken()->accountID, "x");

  // Three outcomes to keep apart: null gives an empty map, text that is not JSON gives no value,
  // and valid JSON that is not an object throws.
  ScriptReturn(kBridge, "getSDKInfoByJson", std::nullopt);
  EXPECT_EQ(bridge->getSDKInfo(), JsonMap{});
  ScriptReturn(kBridge, "getSDKInfoByJson", "not json");
  EXPECT_EQ(bridge->getSDKInfo(), std::nullopt);
  ScriptReturn(kBridge, "getSDKInfoByJson", "[1]");
  EXPECT_THROW(bridge->getSDKInfo(), NimboBridgeError);
  ScriptReturn(kBridge, "getCpParams", R"({"a":1})");
  EXPECT_EQ(Json(*bridge->getCpParams()), Json::parse(R"({"a":1})"));

  // 5000000000 is above the 32-bit limit of 4294967296, so the text must be read as a 64-bit
  // number.
  ScriptReturn(kBridge, "getTotalOnlineTime", "5000000000");
  EXPECT_EQ(bridge->getTotalOnlineTime(), 5000000000);
  ScriptReturn(kAds, "hasSmartAd", "true");
  EXPECT_TRUE(bridge->hasSmartAd(NString("e")));
  ScriptReturn(kBridge, "getPuid", std::nullopt);
  EXPECT_EQ(bridge->getPuid(), std::nullopt);
}

// Tests that a campaign query the SDK answers with null gives the query's own default record, that
// empty text gives none, and that text is read as it stands.
TEST_F(NimboAndroidTest, CampaignInfoDefaultsDependOnTheQuery) {
  using Query = std::optional<NimboAppSharedCampaignInfo> (NimboAndroid::*)();
  struct Case {
    const char* method;
    Query query;
    // An empty optional scripts a null Java result, which is a different case from the empty text
    // "".
    NString text;
    // Left empty when the query must give no record. In the last row the text says campaignType 0
    // while the invited query's default is 1, so a result of 0 proves that the default does not
    // overwrite what was read.
    std::optional<Json> expected;
  } cases[] = {
      {"getSharedCampaignInfo", &NimboAndroid::getSharedCampaignInfo, std::nullopt,
       Json::parse(R"({"campaignType":0,"name":"unkonwn","startTime":0,"endTime":0})")},
      {"getInvitedCampaignInfo", &NimboAndroid::getInvitedCampaignInfo, std::nullopt,
       Json::parse(R"({"campaignType":1,"name":"unkonwn","startTime":0,"endTime":0})")},
      {"getSharedCampaignInfo", &NimboAndroid::getSharedCampaignInfo, "", std::nullopt},
      {"getInvitedCampaignInfo", &NimboAndroid::getInvitedCampaignInfo, "", std::nullopt},
      {"getInvitedCampaignInfo", &NimboAndroid::getInvitedCampaignInfo,
       R"({"campaignType":0,"name":"spring","startTime":5000000000,"endTime":6})",
       Json::parse(R"({"campaignType":0,"name":"spring","startTime":5000000000,"endTime":6})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " <- " + c.text.value_or("null"));
    ScriptReturn(kBridge, c.method, c.text);
    // The outer parentheses are required, since a function call binds tighter than the member
    // pointer operator.
    auto got = ((*bridge).*c.query)();
    // An ASSERT, so that the expected record is dereferenced below only when there is one.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(Json(*got), *c.expected);
    }
  }
}

// Tests that a result the bridge cannot read fails with a text that never quotes the result, for
// text cut inside the token (the parser's own message would quote it) as for text of a wrong shape.
TEST_F(NimboAndroidTest, UnreadableResultsNeverQuoteTheirText) {
  struct Case {
    // Names the Java method to script, and is also the text that the error message must contain.
    const char* method;
    std::function<void(NimboAndroid&)> read;
  } reads[] = {
      {"currentAccessToken", [](NimboAndroid& b) { (void)b.currentAccessToken(); }},
      {"getRealnameHeartBeat", [](NimboAndroid& b) { (void)b.getRealnameHeartBeat(); }},
      {"getInvitedCampaignInfo", [](NimboAndroid& b) { (void)b.getInvitedCampaignInfo(); }},
  };
  // Four ways to be unreadable: a string cut off before its closing quote, a stray letter after
  // the string, a raw control character inside it, and valid JSON that is an array where an object
  // is needed. The third is not a raw literal because it needs the real byte 0x01, not the
  // characters of the escape.
  for (const char* text : {R"({"sessionToken":"secret-token)", R"({"sessionToken":"secret-token" x})",
                           "{\"sessionToken\":\"secret-token\x01\"}", R"(["secret-token"])"}) {
    for (const auto& r : reads) {
      SCOPED_TRACE(std::string(r.method) + " <- " + text);
      ScriptReturn(kBridge, r.method, text);
      try {
        r.read(*bridge);
        // ADD_FAILURE records the failure and goes on, so the remaining combinations still run;
        // FAIL would end the test here.
        ADD_FAILURE() << "no error";
      } catch (const NimboBridgeError& e) {
        // Searching for "secret" alone also catches a message that quotes only the first part of
        // the token.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(r.method), std::string::npos) << e.what();
      }
    }
  }
}

// ---- failures ----

TEST_F(NimboAndroidTest, JavaExceptionsReachTheCaller) {
  // The Java exception becomes a NimboBridgeError whose text keeps the Java class name and
  // message, which is what a caller has to go by.
  ScriptThrow(kBridge, "getCgi", "no cgi");
  try {
    (void)bridge->getCgi();
    FAIL() << "no error";
  } catch (const NimboBridgeError& e) {
    EXPECT_NE(std::string(e.what()).find("java.lang.IllegalStateException: no cgi"), std::string::npos) << e.what();
  }
  ScriptThrow(kAds, "showBanner", "no banner");
  EXPECT_THROW(bridge->showBanner(BannerADPosition::topCenter), NimboBridgeError);
  EXPECT_NO_THROW(bridge->dismissBanner());  // the per-call handle was released, the next call works
  // The token never appears in an error text.
  ScriptReturn(kBridge, "currentAccessToken", R"({"sessionToken":"secret-token","accountID":5})");
  // This text is well-formed JSON, but accountID is a number where text is expected. The failure
  // thus comes from reading a field, after parsing has succeeded.
  try {
    (void)bridge->currentAccessToken();
    FAIL() << "no error";
  } catch (const NimboBridgeError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-token"), std::string::npos);
  }
}

TEST_F(NimboAndroidTest, WithoutEitherBridgeClassEachCallLogsBothLinesAndFails) {
  UseBridgeJars(BridgeJars::None);
  // A failed lookup is not remembered: each call tries both names again, so the count of each line
  // is 1 after the first round and 2 after the second.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_THROW(bridge->getPuid(), NimboBridgeError);
    EXPECT_EQ(log.Count("not exist com.game_engine_bridge.NimboEnginePlugin class"), static_cast<size_t>(i));
    EXPECT_EQ(log.Count("not exist com.nimbo.NimboEnginePlugin class"), static_cast<size_t>(i));
  }
  // Slots are still filled first; no Java call is made.
  EXPECT_THROW(bridge->login(kNoLogin, kNoError), NimboBridgeError);
  EXPECT_TRUE(static_cast<bool>(NimboCallbackManager::loginSuccessDelegate));
  EXPECT_EQ(TakeCalls().size(), 0u);
  // Classes other than the bridge class are unaffected.
  EXPECT_NO_THROW(bridge->dismissBanner());
}

TEST_F(NimboAndroidTest, WithOnlyTheFallbackClassTheFirstCallLogsOnceAndLaterCallsGoThere) {
  // The first call misses the main class, finds the fallback and keeps it. The two later calls do
  // no lookup, hence one log line for three calls.
  UseBridgeJars(BridgeJars::FallbackOnly);
  bridge->openPrevention();
  bridge->openPrevention();
  (void)bridge->getPuid();
  EXPECT_EQ(log.Count("not exist com.game_engine_bridge.NimboEnginePlugin class"), 1u);
  EXPECT_EQ(log.Count("not exist com.nimbo.NimboEnginePlugin class"), 0u);
  Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) EXPECT_EQ(c["class"], kFallback);
}

// ---- the preparation of the Java side off the main thread ----

Json ClassesOn(const Json& initialised, const std::string& thread) {
  // Picks the classes initialised by one thread, in the order in which they were recorded.
  Json out = Json::array();
  for (const auto& i : initialised)
    if (i["thread"] == thread) out.push_back(i["class"]);
  return out;
}

// One choice of jars, what the preparation can initialise from it, and what the first calls then
// log and return.
struct PreparationCase {
  const char* name;
  BridgeJars jars;
  std::vector<std::string> prepared;  // initialised by the preparation, in order
  size_t primaryMissingLines, fallbackMissingLines;  // logged by the first getPuid
  // Whether getPuid finds a bridge class; if not, it throws.
  bool answers;
};
void PrintTo(const PreparationCase& c, std::ostream* os) { *os << c.name; }

class NimboAndroidPreparationTest : public NimboAndroidTest, public ::testing::WithParamInterface<PreparationCase> {};

TEST_P(NimboAndroidPreparationTest, InitialisesTheFirstCallsClassesOnceOffTheMainThreadAndLeavesFailuresToTheCalls) {
  const PreparationCase& c = GetParam();
  // The jars are set before the preparation because it looks the classes up. Initialisations
  // recorded until now are then dropped, so that the next reading holds only its work.
  UseBridgeJars(c.jars);
  (void)TakeInitialised();
  // The work runs on the thread named "ferry-native"; waiting for it makes the record complete
  // before it is read.
  NimboAndroid::PrepareJavaSide();
  NimboAndroid::WaitForJavaSide();
  EXPECT_TRUE(NimboAndroid::JavaSidePrepared());
  Json prepared = TakeInitialised();
  EXPECT_EQ(ClassesOn(prepared, "ferry-native"), Json(c.prepared)) << prepared.dump();
  // The previous check sees only the one thread. Equal totals rule out that another thread
  // initialised something as well.
  EXPECT_EQ(prepared.size(), c.prepared.size()) << "only the preparation thread initialised classes: " << prepared.dump();
  EXPECT_EQ(log.Count("not exist"), 0u) << "the preparation logs nothing";

  // The start scene's calls find their classes ready; a class the preparation could not load is
  // looked up (and reported) by the call, every time, as without the preparation.
  bridge->setUIListener(kNoText);
  bridge->showGuidPageView();
  // Two rounds tell a lookup done once from one repeated per call.
  for (int round = 1; round <= 2; ++round) {
    if (c.answers) {
      EXPECT_NO_THROW((void)bridge->getPuid());
    } else {
      EXPECT_THROW((void)bridge->getPuid(), NimboBridgeError);
    }
    // With only the fallback class, the main class's line stays at 1 x 1 = 1 in both rounds. With
    // neither class it is 1 x 2 = 2 after the second round, as the lookup is made again.
    const size_t times = c.answers ? 1 : round;
    EXPECT_EQ(log.Count("not exist com.game_engine_bridge.NimboEnginePlugin class"), c.primaryMissingLines * times);
    EXPECT_EQ(log.Count("not exist com.nimbo.NimboEnginePlugin class"), c.fallbackMissingLines * times);
  }
  EXPECT_EQ(TakeInitialised(), Json::array()) << "no class is initialised twice";
  Json calls = TakeCalls();
  // Two UI calls plus two getPuid calls make 4; without a bridge class the getPuid calls never
  // reach Java, which leaves 2.
  ASSERT_EQ(calls.size(), c.answers ? 4u : 2u) << calls.dump();
  EXPECT_EQ(calls[0]["method"], "setUIListener");
  EXPECT_EQ(calls[1]["method"], "showGuidPageView");
  // The preparation moves only the class initialisation to another thread; the calls themselves
  // stay on the main one.
  for (const auto& call : calls) EXPECT_EQ(call["thread"], "main") << call.dump();

  // The other classes are loaded but not initialised until a call needs them.
  (void)bridge->getOnlineTime();
  // The life cycle class was not among the prepared ones, so its first call initialises it, on the
  // calling thread.
  EXPECT_EQ(ClassesOn(TakeInitialised(), "main"), Json::array({kLife}));
}

// The UI class is prepared even when neither bridge class exists, so one failed lookup must not
// stop the preparation.
INSTANTIATE_TEST_SUITE_P(
    Jars, NimboAndroidPreparationTest,
    ::testing::Values(PreparationCase{"both", BridgeJars::Both, {kBridge, kUI}, 0, 0, true},
                      PreparationCase{"fallbackOnly", BridgeJars::FallbackOnly, {kFallback, kUI}, 1, 0, true},
                      PreparationCase{"neither", BridgeJars::None, {kUI}, 1, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NimboAndroidTest, InstallingPreparesAndTheHolderIsReadyOnceThePreparationEnds) {
  // Starts from a holder with nothing installed, whatever ran before.
  NimboSdk::ResetForTesting();
  EXPECT_TRUE(NimboSdk::IsReady());  // no probe: nothing to wait for
  NimboAndroid::Install();
  // Readiness is not checked between these two calls, since the result would depend on how far the
  // thread has come.
  NimboAndroid::WaitForJavaSide();
  EXPECT_TRUE(NimboSdk::IsReady());
  EXPECT_EQ(ClassesOn(TakeInitialised(), "ferry-native"), Json::array({kBridge, kUI}));
  // Takes the installed bridge out again, so that later tests do not find it in the static holder.
  NimboSdk::ResetForTesting();
}

TEST_F(NimboAndroidTest, QuittingReleasesTheBridgeClass) {
  bridge->openPrevention();
  UseBridgeJars(BridgeJars::None);
  bridge->openPrevention();  // still the class kept from the first call
  EXPECT_EQ(log.Count("not exist"), 0u);
  engine().NotifyApplicationQuit();
  EXPECT_THROW(bridge->openPrevention(), NimboBridgeError);
  // Two lines, one for each class name, show that the call after the quit searched afresh.
  EXPECT_EQ(log.Count("not exist"), 2u);
}

TEST_F(NimboAndroidTest, LargeEventsAndThoseAfterThemReachJavaInOrderFromTheSenderThread) {
  // The content alone has kLargeEventBytes characters, so the event's JSON text, with its keys and
  // quotes, is longer still.
  const std::string large(NimboAndroid::kLargeEventBytes, 'c');
  const std::vector<std::pair<std::string, JsonMap>> events{
      {"endLoadConfig", {{"duration", 1}}},
      {"hotpatch_json_success", {{"content", large}, {"need_update", "True"}}},
      {"afterIt", {{"duration", 2}}},
      {"nested", {{"list", Json::array({large, 3})}}},
  };
  for (const auto& [name, data] : events) bridge->logCustomEvent(NString(name), data);
  // Waits until the sender thread has nothing left; without it, TakeCalls could return before the
  // later events have arrived.
  NimboAndroid::FlushEvents();
  Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), events.size()) << calls.dump().substr(0, 400);
  // Java must see the events in the order they were logged, though they leave from two threads.
  // The payload is compared as parsed JSON, so a cut or altered large text would show up.
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(calls[i]["method"], "logCustomEvent");
    EXPECT_EQ(calls[i]["args"][0], events[i].first);
    EXPECT_EQ(Json::parse(calls[i]["args"][1].get<std::string>()), Json(events[i].second)) << i;
  }
  // The first event is small and nothing waits before it, so it leaves directly from the logging
  // thread. Its thread is the reference for the checks below.
  const Json mainThread = calls[0]["thread"];
  EXPECT_NE(calls[1]["thread"], mainThread) << "the large payload is sent by another thread";
  // A small event sent directly would overtake the large one, so it has to queue behind it on the
  // same thread.
  EXPECT_EQ(calls[2]["thread"], calls[1]["thread"]) << "the event after it waits its turn";
  // Caught up: a small event goes straight out again.
  bridge->logCustomEvent(NString("small"), JsonMap{{"k", "v"}});
  EXPECT_EQ(TakeCalls()[0]["thread"], mainThread);
}

// Tests that an event whose data is already written reaches Java as that very text, whether it
// goes straight out or through the sender thread.
TEST_F(NimboAndroidTest, AnEventWrittenAsTextReachesJavaAsItIs) {
  for (size_t size : {size_t{10}, NimboAndroid::kLargeEventBytes}) {
    std::string text = R"({"content":")";
    text.append(size, 'c');
    text += R"(\n\"","need_update":"True"})";
    bridge->logCustomEventJson(NString("hotpatch_json_success"), {std::make_shared<const std::string>(text)});
    NimboAndroid::FlushEvents();
    Json calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u) << size;
    EXPECT_EQ(calls[0]["method"], "logCustomEvent");
    EXPECT_EQ(calls[0]["args"][1], text) << size;
  }
}

// Round 0 ends with a quit and round 1 with the bridge's destruction; both have to empty the queue
// before they let go of what sending needs.
TEST_F(NimboAndroidTest, QuitAndDestructionSendTheWaitingEventsFirst) {
  const std::string large(NimboAndroid::kLargeEventBytes, 'c');
  for (int round = 0; round < 2; ++round) {
    bridge->logCustomEvent(NString("big"), JsonMap{{"content", large}});
    // Small, but it queues behind the large event, so both are possibly still waiting when the
    // bridge is shut down.
    bridge->logCustomEvent(NString("then"), JsonMap{});
    if (round == 0) {
      engine().NotifyApplicationQuit();
    } else {
      // TearDown resets the pointer once more, which does nothing on an empty unique_ptr.
      bridge.reset();
    }
    Json calls = TakeCalls();
    ASSERT_EQ(calls.size(), 2u) << round;
    EXPECT_EQ(calls[0]["args"][0], "big");
    EXPECT_EQ(calls[1]["args"][0], "then");
    // A send that came too late and failed would leave this line in the log.
    EXPECT_EQ(log.Count("LogCustomEvent failed"), 0u);
    if (round == 0) NimboAndroid::ReleaseBridgeClassForTesting();
  }
}

TEST_F(NimboAndroidTest, EveryOperationIsInTheMethodMapOnce) {
  std::set<std::string_view> seen;
  for (const auto& row : NimboAndroid::MethodTable()) {
    // insert reports false in second when the name is already in the set, which marks a duplicate
    // row.
    EXPECT_TRUE(seen.insert(row.operation).second) << row.operation;
    // The label noCall and an empty Java method go together; a row with only one of the two is
    // inconsistent.
    EXPECT_EQ(row.cls == JavaClassLabel::noCall, row.javaMethod.empty()) << row.operation;
    // Compares addresses, so the lookup must return this very row of the table and not a copy or
    // another row with the same name.
    EXPECT_EQ(NimboAndroid::FindCall(row.operation), &row);
  }
}

// ---- every Java method the bridge may call exists in every set of Java classes shipped ----

// Tests that each row of the method map that calls Java finds its class and a static method of
// its name and JNI signature in the demo SDK and in the test double (under either bridge name),
// and that the engine's jar alone has the methods the engine calls and registers.
TEST_F(NimboAndroidTest, EveryJavaRowResolvesInEveryShippedJarSet) {
  namespace jni = platform::jni;
  struct JavaMethod {
    std::string label;  // the row's operation, or what the engine calls it for
    std::string cls, method, signature;
    bool isStatic;
  };
  auto tableRows = [](const char* bridgeName) {
    std::vector<JavaMethod> rows;
    for (const auto& row : NimboAndroid::MethodTable()) {
      if (row.cls == JavaClassLabel::noCall) continue;
      std::string cls = row.cls == JavaClassLabel::bridge ? bridgeName : std::string(NimboAndroid::ClassName(row.cls));
      rows.push_back({std::string(row.operation), cls, std::string(row.javaMethod), NimboAndroid::JavaSignature(row), true});
    }
    rows.push_back({"permission list", std::string(kPermissionBeanClassName), "<init>",
                    "(Ljava/lang/String;Ljava/lang/String;)V", false});
    return rows;
  };
  const std::string engine(jni::kMessageClass);
  const std::vector<JavaMethod> engineRows = {
      {"preparation", engine, "prepare", "()V", true},
      {"start-up", engine, "routeStandardStreams", "()V", true},
      {"native", engine, "sendMessage", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", true},
      {"native", engine, "log", "(ILjava/lang/String;)V", true},
  };
  struct JarSet {
    std::string name;
    BridgeJars jars;
    std::vector<JavaMethod> rows;
  };
  size_t javaRows = tableRows(kBridge).size() - 1;
  EXPECT_GT(javaRows, 100u);
  for (const JarSet& set : std::vector<JarSet>{
           {"engine jar", BridgeJars::None, engineRows},
           {"demo SDK", BridgeJars::Demo, tableRows(kBridge)},
           {"test double", BridgeJars::PrimaryOnly, tableRows(kBridge)},
           {"test double, fallback bridge name", BridgeJars::FallbackOnly, tableRows(kFallback)},
       }) {
    UseBridgeJars(set.jars);
    size_t resolved = 0;
    for (const JavaMethod& m : set.rows) {
      auto cls = jni::JavaClass::Find(m.cls);
      if (!cls) {
        ADD_FAILURE() << set.name << ": " << m.label << ": class " << m.cls << ": " << cls.error().ToString();
        continue;
      }
      auto id = cls->MethodId(m.method, m.signature, m.isStatic);
      if (!id) {
        ADD_FAILURE() << set.name << ": " << m.label << ": " << (m.isStatic ? "static " : "") << m.cls << "."
                      << m.method << m.signature << ": " << id.error().ToString();
        continue;
      }
      ++resolved;
    }
    EXPECT_EQ(resolved, set.rows.size()) << set.name;
  }
}

// ---- the demo SDK, as the desktop runs it ----

TEST_F(NimboAndroidTest, DemoSdkAgreesInitialisesAndAnswersFromItsConfiguration) {
  UseBridgeJars(BridgeJars::Demo);
  std::vector<std::string> events;
  bool initialised = false;
  bridge->setUIListener([&](const std::string& e) { events.push_back(e); });
  bridge->showGuidPageView();
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"GuidAgree"});
  bridge->init([&](const InitSuccessResult&) { initialised = true; }, kNoError);
  ASSERT_TRUE(RunUntil([&] { return initialised; }));
  EXPECT_EQ(bridge->getPuid(), "demo-player-10001");
  EXPECT_EQ(bridge->getRegion(), "CN");
  ASSERT_TRUE(bridge->currentAccessToken().has_value());
  platform::LogCapture lines;
  bridge->logCustomEvent(NString("gameStart"), Event());
  EXPECT_TRUE(lines.Contains(platform::LogLevel::Info, "[DemoSdk] NimboEnginePlugin.logCustomEvent[gameStart"));
  EXPECT_EQ(CapturedOutput().find("[DemoSdk]"), std::string::npos) << CapturedOutput();
}

TEST_F(NimboAndroidTest, DesktopStartInstallsTheBridgeOnlyWithAClassPath) {
  NimboSdk::ResetForTesting();
  // Default settings have no class path, so the start reports false and installs no bridge.
  EXPECT_FALSE(NimboAndroid::StartOnDesktop(platform::jni::JvmSettings{}));
  platform::jni::JvmSettings settings;
  settings.classPath = FERRY_ENGINE_JAR;
  EXPECT_TRUE(NimboAndroid::StartOnDesktop(settings));  // the VM runs already: only the bridge is installed
  // The cast gives null when the holder returns some other SDK type, so this checks what was
  // installed and not just that something was.
  EXPECT_NE(dynamic_cast<NimboAndroid*>(&NimboSdk::getInstance()), nullptr);
  NimboSdk::ResetForTesting();
}

TEST(JvmSettingsTest, ComeFromTheDeploymentSettingsAndTheEnvironment) {
  setenv("FERRY_JAVA_CLASS_PATH", "/a.jar:/b.jar", 1);
  setenv("FERRY_JAVA_OPTIONS", " -Xmx64m  -Dx=y ", 1);
  unsetenv("FERRY_LIBJVM");
  auto s = platform::jni::Jvm::SettingsFromEnvironment();
  EXPECT_EQ(s.classPath, "/a.jar:/b.jar");
  EXPECT_EQ(s.options, (std::vector<std::string>{"-Xmx64m", "-Dx=y"}));
  EXPECT_EQ(s.libjvmPath, "");
  // The environment replaces the deployment settings' keys.
  platform::DeploymentSettings deployed;
  deployed.javaClassPath = "/c.jar";
  deployed.libjvm = "/l.so";
  deployed.javaOptions = {"-Xrs"};
  auto both = platform::jni::Jvm::ConfiguredSettings(deployed);
  EXPECT_EQ(both.classPath, "/a.jar:/b.jar");
  EXPECT_EQ(both.libjvmPath, "/l.so");
  EXPECT_EQ(both.options, (std::vector<std::string>{"-Xmx64m", "-Dx=y"}));
  unsetenv("FERRY_JAVA_CLASS_PATH");
  unsetenv("FERRY_JAVA_OPTIONS");
  auto deployedOnly = platform::jni::Jvm::ConfiguredSettings(deployed);
  EXPECT_EQ(deployedOnly.classPath, "/c.jar");
  EXPECT_EQ(deployedOnly.options, (std::vector<std::string>{"-Xrs"}));
}


// Tests that an event's payload is written as the JSON facility writes the same object: order,
// escapes, nested values and bad UTF-8 alike.
TEST(NimboAndroidPayloadTest, PayloadsAreWrittenAsTheirJson) {
  std::vector<JsonMap> maps(3);
  maps[0]["content"] = std::string("{\n    \"a\": \"\\u\xff\"\n}");
  maps[0]["need_update"] = "True";
  maps[1]["z"] = Json::array({1, 2.5, nullptr, Json::object({{"k", "v"}})});
  maps[1]["\x01"] = false;
  maps[2]["中文"] = int64_t{-5};
  for (const JsonMap& map : maps) {
    EXPECT_EQ(NimboAndroid::serializeDictionaryToJsonString(map), platform::DumpJson(Json(map)));
  }
  EXPECT_EQ(NimboAndroid::serializeDictionaryToJsonString({}), "");
}

}  // namespace
}  // namespace ferry::test
