// The method map of the Android bridge: one row per operation, in the SDK's order.
#include <type_traits>

#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

namespace NimboNS {
namespace {

// Turns the dispatcher's callback members into uniform, type-erased slots and lists, as constant
// data, how each bridge operation maps to a Java method. FirstParam works out which callback type
// a setter takes, SlotOf wraps a field or setter in a plain function pointer plus its type, and
// SLOT supplies the name, so rows with different callback signatures fit in one vector. Building
// the table stores no callback and calls no Java; it only records what to do. The one shared state
// the slots touch is the static members of NimboCallbackManager, written when a slot's store
// function is invoked.
template <class F>
struct FirstParam;
// Matches a function type with exactly one parameter and ignores its return type. The decay strips
// the reference and const, so a setter declared as void(const StringCallback&) gives
// StringCallback, the same plain type that Run records with typeid for the caller's argument. The
// primary template has no definition, so naming a setter with no parameter or with two in a row
// stops the build instead of producing a slot with a wrong type.
template <class R, class A>
struct FirstParam<R(A)> {
  using type = std::decay_t<A>;
};

// A static slot of the dispatcher, or one of its replaying setters ("first ..." in the map).
template <auto Target>
NimboSlot SlotOf(std::string_view name) {
  using T = std::remove_pointer_t<decltype(Target)>;
  // Target is a pointer in both cases: to a static data member or to a static member function.
  // With the pointer removed, T is the member's own type, and only a real function type takes this
  // branch; a field holding a std::function is an object and goes to the other one. The choice
  // must be made at compile time, because the branch not taken is not valid for the other kind: a
  // function cannot be assigned to, and FirstParam has no definition for an object type.
  if constexpr (std::is_function_v<T>) {
    using Callback = typename FirstParam<T>::type;
    // The setter is called with the caller's callback instead of the field being written directly,
    // so whatever else the setter does on registration still happens. The cast from a void pointer
    // is unchecked: cb must be non-null and point to an object of exactly the Callback type. The
    // type stored beside the function is what lets a caller compare before storing, so the two
    // must stay derived from the same alias. The lambda captures nothing, since Target is a
    // template argument, and that is what lets it convert to the plain function pointer in
    // NimboSlot.
    return {name, &typeid(Callback), [](const void* cb) { Target(*static_cast<const Callback*>(cb)); }};
  } else {
    // Copy assignment gives the static field its own value, so the slot does not depend on the
    // caller's argument staying alive after the operation returns. It also replaces what the field
    // held: the two init rows name the same pair of slots, so the callbacks of a later init take
    // the place of those from an earlier one, and an empty callback overwrites a set one just the
    // same. As in the setter branch, cb must be non-null and point to exactly a T; the recorded
    // type is the one to compare with.
    return {name, &typeid(T), [](const void* cb) { *Target = *static_cast<const T*>(cb); }};
  }
}

// Uses the member name twice, as the address and as text, so the name in a slot cannot drift from
// the member it writes. SLOT(initSuccessDelegate) becomes
// SlotOf<&NimboCallbackManager::initSuccessDelegate>("initSuccessDelegate"), and a misspelt member
// fails to compile. The text is a string literal, which lives as long as the program, so the
// string_view kept in the slot stays valid. The member must be static, since the store functions
// have no dispatcher object to work on, and must not be an overloaded function, whose address
// would be ambiguous. The macro is undefined after the table to keep its short name local.
#define SLOT(name) SlotOf<&NimboCallbackManager::name>(#name)

}  // namespace

// Built on the first call, which C++ makes safe between threads, and constant afterwards, so
// references to rows stay valid while the program runs. Argument kinds follow the Java parameter
// order, and fixed kinds use up no caller value: loginWithMobile lists String, String, NullString,
// Boolean, so three values become four Java arguments. Slots follow the order in which the
// operation passes its callbacks. Operation texts are lookup keys and must be unique, hence the
// parameter lists that tell overloads apart. R stays a short alias because JavaArgKind and
// JavaResultKind both contain String, and importing both would make it ambiguous.
const std::vector<NimboJavaCall>& NimboAndroid::MethodTable() {
  using enum JavaClassLabel;
  using enum JavaArgKind;
  using R = JavaResultKind;
  // clang-format off
  static const std::vector<NimboJavaCall> table = {
    // Operation | class | Java method | arguments | result | slots
    // ---- start-up, the SDK's screens, account ----
    {"init(success, failed)", bridge, "init", {NullString}, R::none, {SLOT(initSuccessDelegate), SLOT(initFailedDelegate)}},
    {"init(gameContentVersion, success, failed)", bridge, "init", {String}, R::none, {SLOT(initSuccessDelegate), SLOT(initFailedDelegate)}},
    {"setUIListener", UI, "setUIListener", {}, R::none, {SLOT(callbackTypeDelegate)}},
    {"showGuidPageView()", UI, "showGuidPageView", {}, R::none, {}},
    {"showRealNameView()", UI, "showRealNameView", {}, R::none, {}},
    {"showLoginView", UI, "showLoginView", {}, R::none, {}},
    {"showAccountCenter()", UI, "showAccountCenter", {}, R::none, {}},
    {"loginPopView", UI, "loginPopView", {}, R::none, {}},
    {"showLoggedConfigView", UI, "showLoggedConfigView", {}, R::none, {}},
    {"setLoggedConfigListener", bridge, "setLoggedConfigListener", {}, R::none, {SLOT(loggedConfigShowDelegate)}},
    {"isAccountOnlyTourist", UI, "isOnlyDevice", {}, R::boolean, {}},
    {"login", bridge, "login", {}, R::none, {SLOT(loginSuccessDelegate), SLOT(loginFailedDelegate)}},
    {"logout", bridge, "logout", {}, R::none, {SLOT(logoutSuccessDelegate), SLOT(logoutFailedDelegate)}},
    {"loginWithDevice", bridge, "loginWithDevice", {NullString}, R::none, {SLOT(loginDeviceSuccessDelegate), SLOT(loginDeviceFailedDelegate)}},
    {"loginWithWeChat", bridge, "loginWithWeChat", {NullString}, R::none, {SLOT(loginWeChatSuccessDelegate), SLOT(loginWeChatFailedDelegate)}},
    {"loginWithVisitor", bridge, "loginWithVisitor", {NullString}, R::none, {SLOT(loginVisitorSuccessDelegate), SLOT(loginVisitorFailedDelegate)}},
    {"fetchMobileAuthCode", bridge, "fetchMobileAuthCode", {String}, R::none, {SLOT(fetchMobileAuthCodeSuccessDelegate), SLOT(fetchMobileAuthCodeFailedDelegate)}},
    {"loginWithMobile", bridge, "loginWithMobile", {String, String, NullString, Boolean}, R::none, {SLOT(loginMobileSuccessDelegate), SLOT(loginMobileFailedDelegate)}},
    {"fetchEmailAuthCode", bridge, "fetchEmailAuthCode", {String}, R::none, {SLOT(fetchEmailAuthCodeSuccessDelegate), SLOT(fetchEmailAuthCodeFailedDelegate)}},
    {"loginWithEmail", bridge, "loginWithEmail", {String, String, String, NullString}, R::none, {SLOT(loginEmailSuccessDelegate), SLOT(loginEmailFailedDelegate)}},
    {"resetPasswordWithEmail", bridge, "resetPasswordWithEmail", {String, String, String}, R::none, {SLOT(resetPasswordWithEmailSuccessDelegate), SLOT(resetPasswordWithEmailFailedDelegate)}},
    {"currentAccessToken", bridge, "currentAccessToken", {}, R::StringAsRecord, {}},
    {"verifySessionToken", bridge, "verifySessionToken", {String}, R::none, {SLOT(verifySessionTokenSuccessDelegate), SLOT(verifySessionTokenFailedDelegate)}},
    {"reLoginFlow", bridge, "reLoginFlow", {}, R::none, {SLOT(reLoginFlowSuccessDelegate), SLOT(reLoginFlowFailedDelegate)}},

    // ---- identity and configuration ----
    {"getPuid", bridge, "getPuid", {}, R::String, {}},
    {"getCgi", bridge, "getCgi", {}, R::String, {}},
    {"getRegion", bridge, "getRegion", {}, R::String, {}},
    {"getAppDistributor", bridge, "getAppDistributor", {}, R::String, {}},
    {"getTimeStamp", bridge, "getTimeStamp", {}, R::String, {}},
    {"getDeviceInfo", bridge, "getDeviceInfo", {}, R::String, {}},
    {"getAppSignMD5", bridge, "getAppSignMD5", {}, R::String, {}},
    {"getAppSignSHA1", bridge, "getAppSignSHA1", {}, R::String, {}},
    {"getAppSignSHA256", bridge, "getAppSignSHA1", {}, R::String, {}},  // the SDK offers no SHA-256 query
    {"getGameVersion", bridge, "getVersion", {}, R::String, {}},
    {"getPackageVersionCode", bridge, "getVersionCode", {}, R::String, {}},
    {"getSDKInfo", bridge, "getSDKInfoByJson", {}, R::StringAsMap, {}},
    {"getCpParams", bridge, "getCpParams", {}, R::StringAsMap, {}},
    {"isDebugApp", bridge, "isDebugApp", {}, R::boolean, {}},
    {"getUserRegion", bridge, "getUserRegion", {}, R::none, {SLOT(getUserRegionSuccessDelegate), SLOT(getUserRegionFailedDelegate)}},

    // ---- analytics events ----
    {"logCustomEvent", bridge, "logCustomEvent", {String, JsonText}, R::none, {}},
    {"logDetailEvent", bridge, "logDetailEvent", {String, JsonText}, R::none, {}},
    {"logCustomAFEvent", bridge, "logCustomAFEvent", {String, JsonText}, R::none, {}},
    {"testLog", bridge, "logCustomEvent", {String, EmptyString}, R::none, {}},
    {"addEventGlobalParams", bridge, "setEventGlobalParams", {HashMap}, R::none, {}},
    {"logPlayerInfo (five arguments)", bridge, "logPlayerInfo", {String, String, Int, String, String}, R::none, {}},
    {"logPlayerInfo (six arguments)", bridge, "logPlayerInfo", {String, String, Int, String, String, HashMap}, R::none, {}},
    {"uploadCharacterInfo", bridge, "uploadCharacterInfo", {String, String, String, String}, R::none, {SLOT(uploadCharacterInfoSuccessDelegate), SLOT(uploadCharacterInfoFailureDelegate)}},
    {"logStartLevel", bridge, "logStartLevel", {String}, R::none, {}},
    {"logFinishLevel", bridge, "logFinishLevel", {String}, R::none, {}},
    {"logUnlockLevel", bridge, "logUnlockLevel", {String}, R::none, {}},
    {"logSkipLevel", bridge, "logSkipLevel", {String}, R::none, {}},
    {"logSkinUsed", bridge, "logSkinUsed", {String}, R::none, {}},
    {"logAdEntrancePresent", bridge, "logAdEntrancePresent", {String}, R::none, {}},

    // ---- ads, data feeds, second analytics service, sharing, invites ----
    {"isShowAd", bridge, "isShowAd", {String}, R::none, {SLOT(isShowAdSuccessDelegate), SLOT(isShowAdFailureDelegate)}},
    {"hasSmartAd", ads, "hasSmartAd", {String}, R::boolean, {}},
    {"hasRewardedVideo", ads, "hasRewardedVideo", {String}, R::boolean, {}},
    {"hasInterstitial", ads, "hasInterstitial", {String}, R::boolean, {}},
    {"hasNativeAd", ads, "hasNativeAd", {String}, R::boolean, {}},
    {"showSmartAd", ads, "showSmartAd", {String}, R::none, {}},
    {"showInterstitialAd", ads, "showInterstitialAd", {String}, R::none, {}},
    {"closeNativeAd", ads, "closeNativeAd", {String}, R::none, {}},
    {"showRewardVideoAd", ads, "showVideoAd", {String}, R::none, {}},
    {"showBanner", ads, "showBanner", {Int}, R::none, {}},
    {"dismissBanner", ads, "dismissBanner", {}, R::none, {}},
    {"showNativeAdFixed", ads, "showNativeAdFixed", {String, Int, Float}, R::none, {}},
    {"setRewardedVideoListener", noCall, "", {}, R::none, {SLOT(rewardedVideoListener)}},
    {"setInterstitialAdListener", noCall, "", {}, R::none, {SLOT(interstitialAdListener)}},
    {"setNativeAdListener", noCall, "", {}, R::none, {SLOT(nativeAdListener)}},
    {"setIngameParamsUpdatedListener", ads, "getInGameOnlineParams", {}, R::none, {SLOT(setIngameParamsUpdatedListenerDelegate)}},
    {"setAdvertisingIngameParamsUpdatedListener", noCall, "", {}, R::none, {SLOT(setAdvertisingIngameParamsUpdatedListenerDelegate)}},
    {"setAFDataUpdatedListener", bridge, "getAFInstallConversionData", {}, R::none, {SLOT(setAFDataUpdatedListenerDelegate)}},
    {"setATTDataUpdatedListener", bridge, "getAttInstallConversionData", {}, R::none, {SLOT(setATTDataUpdatedListenerDelegate)}},
    {"startAttribute", bridge, "startAttribute", {Boolean}, R::none, {}},
    {"logThinkingEvent", bridge, "logThinkingEvent", {String, JsonOrNull}, R::none, {}},
    {"setThinkingGlobalProperties", bridge, "setThinkingGlobalProperties", {JsonOrNull}, R::none, {}},
    {"thinkingUserSet", bridge, "thinkingUserSet", {JsonOrNull}, R::none, {}},
    {"thinkingUserSetOnce", bridge, "thinkingUserSetOnce", {JsonOrNull}, R::none, {}},
    {"openShareToWechat", bridge, "openShareToWeChat", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToQQ", bridge, "openShareToQQ", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToWeibo", bridge, "openShareToWeibo", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToXHS", bridge, "openShareToXHS", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToFacebook", bridge, "openShareToFacebook", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToInstagram", bridge, "openShareToInstagram", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"openShareToLine", bridge, "openShareToLine", {String, RecordJson}, R::none, {SLOT(appshareSuccessDelegate), SLOT(appshareFailureDelegate)}},
    {"getSharedCampaignInfo", bridge, "getSharedCampaignInfo", {}, R::StringAsRecord, {}},
    {"getInvitedCampaignInfo", bridge, "getInvitedCampaignInfo", {}, R::StringAsRecord, {}},
    {"createInviteCode", bridge, "createInviteCode", {}, R::none, {SLOT(createInviteCodeSuccessDelegate), SLOT(createInviteCodeFailedDelegate)}},
    {"fetchInviteeList", bridge, "fetchInviteeList", {}, R::none, {SLOT(fetchInviteeListSuccessDelegate), SLOT(fetchInviteeListFailedDelegate)}},
    {"uploadInviteCode", bridge, "uploadInviteCode", {String}, R::none, {SLOT(uploadInviteCodeSuccessDelegate), SLOT(uploadInviteCodeFailedDelegate)}},
    {"fetchInviteBonusList", bridge, "fetchInviteBonusList", {}, R::none, {SLOT(fetchInviteBonusListSuccessDelegate), SLOT(fetchInviteBonusListFailureDelegate)}},
    {"acceptInviteBonus", bridge, "acceptInviteBonus", {String, String}, R::none, {SLOT(acceptInviteBonusSuccessDelegate), SLOT(acceptInviteBonusFailureDelegate)}},

    // ---- player services ----
    {"openPrevention", bridge, "openPrevention", {}, R::none, {}},
    {"openRealnamePrevention", bridge, "openRealnamePrevention", {}, R::none, {}},
    {"getTotalOnlineTime", bridge, "getTotalOnlineTime", {}, R::long_, {}},
    {"getPreventionTotalOnlineTime", bridge, "getPreventionTotalOnlineTime", {}, R::long_, {}},
    {"getOnlineTime", lifeCycle, "getOnlineTime", {}, R::long_, {}},
    {"getRealnameHeartBeat", bridge, "getRealnameHeartBeat", {}, R::StringAsRecord, {}},
    {"fetchIdCardInfo", bridge, "fetchIdCardInfo", {}, R::none, {SLOT(fetchIdCardInfoSuccessDelegate), SLOT(fetchIdCardInfoFailedDelegate)}},
    {"verifyIdCard", bridge, "verifyIdCard", {String, String}, R::none, {SLOT(verifyIdCardSuccessDelegate), SLOT(verifyIdCardFailedDelegate)}},
    {"fetchPaidAmount", noCall, "", {}, R::none, {SLOT(fetchPaidAmountSuccessDelegate), SLOT(fetchPaidAmountFailedDelegate)}},
    {"queryRealnameInfo", bridge, "queryRealnameInfo", {}, R::none, {SLOT(queryRealnameInfoSuccessDelegate), SLOT(queryRealnameInfoFailedDelegate)}},
    {"realnameAuthentication", bridge, "realnameAuthentication", {String, String}, R::none, {SLOT(realnameAuthenticationSuccessDelegate), SLOT(realnameAuthenticationFailedDelegate)}},
    {"fetchPaidAmountMonthly", bridge, "fetchPaidAmountMonthly", {Int}, R::none, {SLOT(fetchPaidAmountMonthlySuccessDelegate), SLOT(fetchPaidAmountMonthlyFailedDelegate)}},
    {"linkWithGameCenter", bridge, "linkGoogle", {}, R::none, {SLOT(linkWithGameCenterSuccessDelegate), SLOT(linkWithGameCenterFailedDelegate)}},
    {"linkWithGoogle", bridge, "linkWithGoogle", {}, R::none, {SLOT(linkWithGoogleSuccessDelegate), SLOT(linkWithGoogleFailedDelegate)}},
    {"linkWithFacebook", bridge, "linkFacebook", {}, R::none, {SLOT(linkWithFacebookSuccessDelegate), SLOT(linkWithFacebookFailedDelegate)}},
    {"linkWithWeChat", bridge, "linkWeChat", {}, R::none, {SLOT(linkWithWeChatSuccessDelegate), SLOT(linkWithWeChatFailedDelegate)}},
    {"linkWithEmail", bridge, "linkEmail", {String, String, String}, R::none, {SLOT(linkWithEmailSuccessDelegate), SLOT(linkWithEmailFailedDelegate)}},
    {"linkWithMobile", bridge, "linkMobile", {String, String}, R::none, {SLOT(linkWithMobileSuccessDelegate), SLOT(linkWithMobileFailedDelegate)}},
    {"showBindMobileUI()", UI, "showBindMobileUI", {}, R::none, {}},
    {"showBindEmailUI", UI, "showBindEmailUI", {}, R::none, {}},
    {"showBindMobileUI(successCallback, failedCallback)", UI, "showBindMobileWithCallback", {}, R::none, {SLOT(bindMobileSuccessDelegate), SLOT(bindMobileFailedDelegate)}},
    {"launchCustomer", bridge, "launchCustomer", {}, R::none, {}},
    {"launchCustomerWithTransitPage", bridge, "launchCustomerWithTransitPage", {String, String}, R::none, {}},
    {"setCustomerUnreadMessageListener", bridge, "setCustomerUnreadMessageListener", {}, R::none, {SLOT(setUnreadMessageUpdatedListenerDelegate)}},
    {"setOnPushInitCallback", push, "setOnPushInitCallback", {}, R::none, {SLOT(pushInitSuccessDelegate), SLOT(pushInitFailedDelegate)}},
    {"setPushAlias", push, "setAlias", {String}, R::none, {}},
    {"isUserNotificationEnable", push, "isUserNotificationEnable", {}, R::boolean, {}},
    {"openSystemNotificationSetting", lifeCycle, "openSystemNotificationSetting", {}, R::none, {}},
    {"setOnQuestionnaireListener", bridge, "setOnQuestionnaireListener", {}, R::none, {SLOT(questionnaireStartDelegate), SLOT(questionnaireEndDelegate)}},
    {"openQuestionnairePage", bridge, "openQuestionnairePage", {}, R::boolean, {}},
    {"getCompleteSurveyList", bridge, "getCompleteSurveyList", {}, R::none, {SLOT(getSurveyCompleteListSuccessDelegate), SLOT(getSurveyCompleteListFailedDelegate)}},
    {"fetchRanking", bridge, "fetchRanking", {String, Int, Int}, R::none, {SLOT(fetchRankingSuccessDelegate), SLOT(fetchRankingFailedDelegate)}},
    {"saveCloudCache", bridge, "saveCloudFile", {String, Long, String}, R::none, {SLOT(saveCloudCacheSuccessDelegate), SLOT(saveCloudCacheFailedDelegate)}},
    {"getCloudCache", bridge, "getCloudFile", {String}, R::none, {SLOT(getCloudCacheSuccessDelegate), SLOT(getCloudCacheFailedDelegate)}},
    {"jumpSocialApp", bridge, "jumpSocialApp", {String}, R::none, {}},
    {"getGroupQRCode", bridge, "getGroupQRCode", {}, R::String, {}},
    {"openJoinChatGroup", bridge, "openJoinChatGroup", {}, R::boolean, {}},
    {"openJoinWhatsappChatting", bridge, "openJoinWhatsappChatting", {}, R::boolean, {}},
    {"openRatingView", bridge, "openRatingView", {}, R::boolean, {}},
    {"openRate()", bridge, "openRating", {}, R::boolean, {}},
    {"openRate(shop)", bridge, "openRating", {String}, R::boolean, {}},
    {"openNoticeDialog", bridge, "openNoticeDialog", {}, R::none, {}},
    {"setLanguage", bridge, "setLanguage", {String}, R::none, {}},
    {"setPackageUpdatedListener", noCall, "", {}, R::none, {SLOT(packageUpdatedSuccessDelegate)}},
    {"requestPermission", bridge, "requestPermission", {BeanArray}, R::none, {SLOT(finishRequestPermissionDelegate), SLOT(cancelRequestPermissionDelegate)}},
    {"getRedeem", bridge, "getRedeemData", {String}, R::none, {SLOT(getRedeemSuccessDelegate), SLOT(getRedeemFailDelegate)}},
    {"fetchIPv4Info", bridge, "fetchIPv4Info", {}, R::none, {SLOT(fetchIPv4InfoSuccessDelegate), SLOT(fetchIPv4InfoFailureDelegate)}},
    {"getSceneEntryInfo", bridge, "getSceneEntryInfo", {JsonValue}, R::none, {SLOT(getSceneEntryInfoSuccessDelegate), SLOT(getSceneEntryInfoFailedDelegate)}},
    {"callFunction", bridge, "callFunction", {String}, R::none, {}},  // callbacks: an entry of functionCallbackMap

    // ---- no Java call and nothing stored on Android ----
    {"showGuidPageView(success)", noCall, "", {}, R::none, {}},
    {"showRealNameView(success, failed)", noCall, "", {}, R::none, {}},
    {"showAccountCenter(linkSuccess, deleteSuccess, success, userVerify)", noCall, "", {}, R::none, {}},
    {"showLinkAccountView", noCall, "", {}, R::none, {}},
    {"showSwitchAccountView", noCall, "", {}, R::none, {}},
    {"showDeleteAccountView", noCall, "", {}, R::none, {}},
    {"autoLoginTouristWithUI", noCall, "", {}, R::none, {}},
    {"callRealNameUI", noCall, "", {}, R::none, {}},
    {"realNameRecharge", noCall, "", {}, R::none, {}},
    {"bindAccounts", noCall, "", {}, R::none, {}},
    {"initPushSDK", noCall, "", {}, R::none, {}},
    {"showArchive", noCall, "", {}, R::none, {}},
    {"addLocalNotification", noCall, "", {}, R::none, {}},  // answers true
  };
  // clang-format on
  return table;
}

#undef SLOT

}  // namespace NimboNS
