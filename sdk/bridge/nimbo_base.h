#pragma once
// The SDK bridge: one virtual operation per feature of the publisher's Java-side platform SDK.
//
// Callers reach it only through NimboSdk::getInstance(). An operation whose answer comes later
// never keeps the callbacks itself: the implementation parks them in NimboCallbackManager's slots
// (one pair per operation, replaced by the next request), and the dispatcher invokes them on the
// main thread when the Java side answers with a message to the object "NimboManager".
//
// Arguments: an NString that is nullopt reaches Java as a null String; a map that is nullopt is a
// missing map (each operation says what travels instead). Results: NString nullopt is a Java null;
// records and maps are nullopt when the SDK gave nothing.
//
// Failures of the bridge itself (no Java class, a Java exception during the call, a result of the
// wrong shape) are thrown as NimboBridgeError to the caller of the operation; the facade turns them
// into log lines. Failures of the SDK arrive as a NimboSDKError through the failure callback.
//
// Main thread only. The declaration order below is the operations' fixed order.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ferry/sdk/records/nimbo_records.h"

namespace NimboNS {

// Inherits the std::runtime_error constructors, so it is built from a message and read back with
// what(). A handler for std::runtime_error or std::exception catches it too, so put a handler for
// this type ahead of those. It is thrown during the call itself, whereas a NimboSDKError is a
// value handed to a callback.
class NimboBridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using LoginCallback = RecordCallback<LoginSuccessResult>;
using InviteeListCallback = std::function<void(const std::optional<JsonList>&)>;

// The object the Java side addresses its messages to.
inline constexpr const char* kReceiverObjectName = "NimboManager";

class NimboBase {
 public:
  // Being a std::string rather than a char pointer is what lets InitCallbackManager join it to a
  // literal with +, giving the log line "PluginSDK-version-1.0.0". With two char pointers that
  // expression would not compile. The inline keyword lets the definition sit in a header included
  // by many sources.
  static inline const std::string PLUGIN_SDK_VERSION = "1.0.0";

  // Creates the receiver object "NimboManager" carrying the dispatcher; warns when a receiver
  // already existed (one placed in a scene by hand), which then keeps receiving under that name
  // and no second object is made.
  static void InitCallbackManager();

  // Virtual so that deleting an implementation through a NimboBase pointer runs the derived
  // destructor; without it that deletion would be undefined behaviour.
  virtual ~NimboBase() = default;

  virtual void jumpSocialApp(const NString& jumpType) = 0;
  virtual NString getGroupQRCode() = 0;
  virtual void isShowAd(const NString& cpScene, const StringCallback& success, const ErrorCallback& failure) = 0;
  virtual NString getDeviceInfo() = 0;
  virtual int64_t getOnlineTime() = 0;
  virtual void setUIListener(const StringCallback& callbackType) = 0;
  virtual void showGuidPageView() = 0;
  virtual void showRealNameView() = 0;
  virtual void showLoginView() = 0;
  virtual void showAccountCenter() = 0;
  virtual void loginPopView() = 0;
  virtual void showLoggedConfigView() = 0;
  virtual void init(const RecordCallback<InitSuccessResult>& success, const ErrorCallback& failed) = 0;
  virtual void init(const NString& gameContentVersion, const RecordCallback<InitSuccessResult>& success,
                    const ErrorCallback& failed) = 0;
  virtual void showRealNameView(const StringCallback& success, const StringCallback& failed) = 0;
  virtual void callRealNameUI(bool netWorkable, const StringCallback& success, const StringCallback& failed,
                              const ErrorCallback& failederror) = 0;
  virtual void realNameRecharge(int32_t amount, const StringCallback& success, const StringCallback& failed,
                                const ErrorCallback& failederror) = 0;
  virtual void login(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void logout(const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void loginWithDevice(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void loginWithWeChat(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void loginWithVisitor(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void fetchMobileAuthCode(const NString& phoneNumber, const RecordCallback<FetchSuccessResult>& success,
                                   const ErrorCallback& failed) = 0;
  virtual void loginWithMobile(const NString& phoneNumber, const NString& code, bool isOneKeyLogin,
                               const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void fetchEmailAuthCode(const NString& email, const RecordCallback<FetchSuccessResult>& success,
                                  const ErrorCallback& failed) = 0;
  virtual void loginWithEmail(const NString& email, const NString& password, const NString& code,
                              const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void resetPasswordWithEmail(const NString& email, const NString& password, const NString& code,
                                      const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void autoLoginTouristWithUI(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual std::optional<NimboSdkAccessToken> currentAccessToken() = 0;
  virtual void verifySessionToken(const NString& token, const RecordCallback<VerifySuccessResult>& success,
                                  const ErrorCallback& failed) = 0;
  virtual void reLoginFlow(const LoginCallback& success, const ErrorCallback& failed) = 0;
  virtual void createInviteCode(const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void fetchInviteeList(const InviteeListCallback& success, const ErrorCallback& failed) = 0;
  virtual void uploadInviteCode(const NString& code, const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void openPrevention() = 0;
  virtual int64_t getTotalOnlineTime() = 0;
  virtual void fetchIdCardInfo(const RecordCallback<NimboSDKIdCardInfo>& success, const ErrorCallback& failed) = 0;
  virtual void verifyIdCard(const NString& realName, const NString& cardNumber, const StringCallback& success,
                            const ErrorCallback& failed) = 0;
  virtual void fetchPaidAmount(const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void openRealnamePrevention() = 0;
  virtual int64_t getPreventionTotalOnlineTime() = 0;
  virtual std::optional<NimboSDKRealnameHeartBeat> getRealnameHeartBeat() = 0;
  virtual void queryRealnameInfo(const RecordCallback<NimboSDKRealnameInfo>& success, const ErrorCallback& failed) = 0;
  virtual void realnameAuthentication(const NString& realname, const NString& cardNumber,
                                      const RecordCallback<NimboSDKRealnameInfo>& success,
                                      const ErrorCallback& failed) = 0;
  virtual void fetchPaidAmountMonthly(int32_t amount, const RecordCallback<NimboSDKRealnamePaidAmountInfo>& success,
                                      const ErrorCallback& failed) = 0;
  virtual void linkWithGameCenter(const RecordCallback<NimboSDKLinkWithGameCenterResult>& success,
                                  const ErrorCallback& failed) = 0;
  virtual void linkWithGoogle(const RecordCallback<NimboSDKLinkWithGoogleResult>& success,
                              const ErrorCallback& failed) = 0;
  virtual void linkWithFacebook(const RecordCallback<NimboSDKLinkWithFacebookResult>& success,
                                const ErrorCallback& failed) = 0;
  virtual void linkWithWeChat(const RecordCallback<NimboSDKLinkWithWeChatResult>& success,
                              const ErrorCallback& failed) = 0;
  virtual void linkWithEmail(const NString& email, const NString& password, const NString& code,
                             const RecordCallback<NimboSDKLinkWithEmailResult>& success,
                             const ErrorCallback& failed) = 0;
  virtual void linkWithMobile(const NString& phoneNumber, const NString& code,
                              const RecordCallback<NimboSDKLinkWithMobileResult>& success,
                              const ErrorCallback& failed) = 0;
  virtual bool hasSmartAd(const NString& gameEntry) = 0;
  virtual void showSmartAd(const NString& gameEntry) = 0;
  virtual void setRewardedVideoListener(std::shared_ptr<NimboRewardedVideoListener> listener) = 0;
  virtual bool hasRewardedVideo(const NString& gameEntry) = 0;
  virtual void showRewardVideoAd(const NString& gameEntry) = 0;
  virtual void setInterstitialAdListener(std::shared_ptr<NimboInterstitialAdListener> listener) = 0;
  virtual bool hasInterstitial(const NString& gameEntry) = 0;
  virtual void showInterstitialAd(const NString& gameEntry) = 0;
  virtual void showBanner(BannerADPosition position) = 0;
  virtual void dismissBanner() = 0;
  virtual void setNativeAdListener(std::shared_ptr<NimboNativeAdListener> listener) = 0;
  virtual bool hasNativeAd(const NString& gameEntry) = 0;
  virtual void showNativeAdFixed(const NString& gameEntry, SDKNavtiveAdPosition position, float spacing) = 0;
  virtual void closeNativeAd(const NString& gameEntry) = 0;
  virtual void logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel,
                             const NString& serverName, const NString& serverID) = 0;
  virtual void logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel,
                             const NString& serverName, const NString& serverID,
                             const std::optional<StringMap>& extraData) = 0;
  // Note the id-before-name order, unlike logPlayerInfo.
  virtual void uploadCharacterInfo(const NString& characterId, const NString& characterName, const NString& serverId,
                                   const NString& serverName, const Action& success, const ErrorCallback& failure) = 0;
  // A missing map travels as an empty Java map.
  virtual void addEventGlobalParams(const std::optional<StringMap>& data) = 0;
  // The data travels as compact JSON; a missing or empty map as the empty string.
  virtual void logCustomEvent(const NString& eventName, const std::optional<JsonMap>& data) = 0;
  // The same with the data already written; by default read back into a map for logCustomEvent.
  virtual void logCustomEventJson(const NString& eventName, JsonMapText data);
  virtual void logDetailEvent(const NString& eventName, const std::optional<JsonMap>& data) = 0;
  virtual void logCustomAFEvent(const NString& eventName, const std::optional<JsonMap>& data) = 0;
  virtual void logStartLevel(const NString& levelName) = 0;
  virtual void logFinishLevel(const NString& levelName) = 0;
  virtual void logUnlockLevel(const NString& levelName) = 0;
  virtual void logSkipLevel(const NString& levelName) = 0;
  virtual void logSkinUsed(const NString& skinName) = 0;
  virtual void logAdEntrancePresent(const NString& name) = 0;
  virtual void testLog(const NString& log) = 0;
  virtual void setIngameParamsUpdatedListener(const StringMapCallback& listener) = 0;
  virtual void setAdvertisingIngameParamsUpdatedListener(const StringMapCallback& listener) = 0;
  virtual void setAFDataUpdatedListener(const StringMapCallback& listener) = 0;
  virtual void setATTDataUpdatedListener(const JsonMapCallback& listener) = 0;
  virtual bool openJoinChatGroup() = 0;
  virtual bool openJoinWhatsappChatting() = 0;
  virtual bool openRatingView() = 0;
  virtual bool openRate() = 0;
  virtual bool openRate(const NString& shop) = 0;
  virtual void setOnPushInitCallback(const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void bindAccounts(const std::optional<IntStringMap>& accountsType, const StringCallback& success,
                            const ErrorCallback& failed) = 0;
  virtual bool addLocalNotification(const NimboSDKLocalMsg& localMsg) = 0;
  virtual NString getAppDistributor() = 0;
  virtual NString getPuid() = 0;
  virtual NString getRegion() = 0;
  virtual NString getPackageVersionCode() = 0;
  virtual NString getCgi() = 0;
  virtual NString getGameVersion() = 0;
  virtual NString getTimeStamp() = 0;
  virtual void launchCustomer() = 0;
  virtual void launchCustomerWithTransitPage(const NString& pageType, const NString& email) = 0;
  virtual void setCustomerUnreadMessageListener(const IntMapCallback& unreadMessageUpdatedListener) = 0;
  virtual bool isUserNotificationEnable() = 0;
  virtual void openSystemNotificationSetting() = 0;
  virtual void fetchRanking(const NString& uid, int32_t page, int32_t size,
                            const RecordCallback<NimboSDKRanking>& success, const ErrorCallback& failure) = 0;
  virtual void saveCloudCache(const NString& uid, int64_t version, const NString& data, const Action& success,
                              const ErrorCallback& failed) = 0;
  virtual void getCloudCache(const NString& uid, const RecordCallback<NimboSDKCloudCache>& success,
                             const ErrorCallback& failed) = 0;
  virtual void getRedeem(const NString& code, const StringCallback& success, const ErrorCallback& failed) = 0;
  virtual void showGuidPageView(const StringCallback& success) = 0;
  virtual void showLinkAccountView(const Action& success) = 0;
  virtual void showSwitchAccountView(const RecordCallback<NimboSdkAccessToken>& success) = 0;
  virtual void showDeleteAccountView(const Action& success) = 0;
  virtual void initPushSDK(const NString& cgi, const NString& appid, const NString& appSecret, bool passThroughEnable,
                           const NString& logHost, const NString& logPath, const StringCallback& clickCallback,
                           const StringCallback& receiveMessageCallback) = 0;
  virtual void setPushAlias(const NString& alias) = 0;
  virtual NString getAppSignMD5() = 0;
  virtual NString getAppSignSHA1() = 0;
  virtual NString getAppSignSHA256() = 0;
  virtual void setPackageUpdatedListener(const Action& success) = 0;
  virtual void showAccountCenter(const Action& linkSuccess, const Action& deleteSuccess,
                                 const RecordCallback<NimboSdkAccessToken>& success,
                                 const StringCallback& userVerify) = 0;
  virtual void showArchive(const std::optional<JsonMap>& data) = 0;
  virtual bool isAccountOnlyTourist() = 0;
  virtual void setLanguage(const NString& language) = 0;
  virtual void openNoticeDialog() = 0;
  // The array must be present: nullopt fails with NimboBridgeError before anything is sent.
  virtual void requestPermission(const std::optional<std::vector<NimboPermissionsInfo>>& permissionsInfo,
                                 const Action& finish, const Action& cancel) = 0;
  virtual std::optional<JsonMap> getCpParams() = 0;
  virtual void openShareToWechat(const NString& entrance, const NimboWechatSharedData& sharedData,
                                 const Action& success, const ErrorCallback& failure) = 0;
  virtual void openShareToQQ(const NString& entrance, const NimboQQSharedData& sharedData, const Action& success,
                             const ErrorCallback& failure) = 0;
  virtual void openShareToWeibo(const NString& entrance, const NimboWeiboSharedData& sharedData,
                                const Action& success, const ErrorCallback& failure) = 0;
  virtual void openShareToXHS(const NString& entrance, const NimboXHSSharedData& sharedData, const Action& success,
                              const ErrorCallback& failure) = 0;
  virtual void openShareToFacebook(const NString& entrance, const NimboOverseaSahreData& sharedData,
                                   const Action& success, const ErrorCallback& failure) = 0;
  virtual void openShareToInstagram(const NString& entrance, const NimboOverseaSahreData& sharedData,
                                    const Action& success, const ErrorCallback& failure) = 0;
  virtual void openShareToLine(const NString& entrance, const NimboOverseaSahreData& sharedData,
                               const Action& success, const ErrorCallback& failure) = 0;
  virtual std::optional<NimboAppSharedCampaignInfo> getSharedCampaignInfo() = 0;
  virtual std::optional<NimboAppSharedCampaignInfo> getInvitedCampaignInfo() = 0;
  virtual std::optional<JsonMap> getSDKInfo() = 0;
  virtual void fetchInviteBonusList(const ListCallback<NimboInviteBonusCategory>& success,
                                    const ErrorCallback& failure) = 0;
  virtual void acceptInviteBonus(const NString& inviteId, const NString& pkey, const Action& success,
                                 const ErrorCallback& failure) = 0;
  virtual void fetchIPv4Info(const RecordCallback<NimboIPv4Info>& success, const ErrorCallback& failure) = 0;
  virtual void startAttribute(bool enableImeI) = 0;
  virtual bool isDebugApp() = 0;
  // Maps travel as compact JSON; a missing map as a null String.
  virtual void logThinkingEvent(const NString& eventName, const std::optional<JsonMap>& eventParams) = 0;
  virtual void setThinkingGlobalProperties(const std::optional<JsonMap>& properties) = 0;
  virtual void thinkingUserSet(const std::optional<JsonMap>& properties) = 0;
  virtual void thinkingUserSetOnce(const std::optional<JsonMap>& properties) = 0;
  virtual void setOnQuestionnaireListener(const RecordCallback<SurveyInfo>& start, const Action& end) = 0;
  virtual bool openQuestionnairePage() = 0;
  virtual void getCompleteSurveyList(const ListCallback<SurveyCompleteInfo>& successCallback,
                                     const ErrorCallback& failedCallback) = 0;
  virtual void setLoggedConfigListener(const BoolCallback& showCallback) = 0;
  virtual void showBindMobileUI() = 0;
  virtual void showBindEmailUI() = 0;
  virtual void getUserRegion(const StringCallback& successCallback, const ErrorCallback& failedCallback) = 0;
  // The map travels as compact JSON; a missing map as the JSON text null.
  virtual void getSceneEntryInfo(const std::optional<JsonMap>& dict, const RecordCallback<SceneEntryInfo>& successCallback,
                                 const ErrorCallback& failedCallback) = 0;
  virtual void showBindMobileUI(const StringCallback& successCallback, const ErrorCallback& failedCallback) = 0;
  // Several calls may be outstanding; each answer finds its own callbacks by call id. The request
  // text comes from NimboCallbackManager::PrepareFunctionCall.
  virtual void callFunction(const NString& actionName, const NString& actionParams,
                            const StringCallback& successCallback, const ErrorCallback& failedCallback) = 0;
};

}  // namespace NimboNS
