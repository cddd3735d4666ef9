#pragma once
// NimboAndroid: the bridge on the Java-side platform SDK, through the engine's Java bridge.
//
// Every operation is one row of MethodTable(): the operation, the label of the Java class, the Java
// method, how each Java argument is made, how the result is read, and the dispatcher slots that
// receive the caller's callbacks before the call. The operations below only hand their values and
// callbacks to the row; the rows read like the SDK's method map, in its order.
//
// The bridge class is resolved once and kept until the app quits; a failed resolution is not
// remembered (each use tries both names again and logs both "not exist" lines). The other classes
// are opened for each call. Failures (no bridge class, a Java exception, a result of the wrong
// shape) are thrown to the caller as NimboBridgeError; the caller's callbacks are parked first.
//
// Start-up: once the VM runs, a preparation thread (attached to the VM, looking classes up through
// the application class loader as the main thread does) loads the SDK's classes. It initialises the
// classes the start scene calls first (the bridge class, under the first name that exists, and the
// UI class) and looks up their methods of the map; the other classes are only loaded, so no static
// initialiser runs that the run would not run anyway. It also pays the VM's first use of
// invokedynamic. It logs nothing and remembers no failure: a class it cannot load is looked up
// again by the call that needs it, which fails (and logs) as it would have.
//
// Main thread only. The one exception inside: a custom event with a large payload, and every event
// logged while it waits, is converted and sent by the bridge's sender thread (attached to the VM),
// in order; a failure there is logged as the facade logs it. Quitting, releasing the class and
// destroying a bridge first wait until those events are sent.

#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "ferry/platform/java/java_bridge.h"
#include "ferry/sdk/bridge/nimbo_base.h"

namespace NimboNS {

// The Java classes, by the labels the method map uses.
enum class JavaClassLabel { bridge, UI, lifeCycle, ads, push, noCall };
inline constexpr std::string_view kBridgeClassName = "com.game_engine_bridge.NimboEnginePlugin";
inline constexpr std::string_view kBridgeFallbackClassName = "com.nimbo.NimboEnginePlugin";
inline constexpr std::string_view kUIClassName = "com.mobile_sdk.ui.plugin.GamePlugin";
inline constexpr std::string_view kLifeCycleClassName = "com.mobile_sdk.core.plugin.LifeCycleBridge";
inline constexpr std::string_view kAdsClassName = "com.orbitane.OrbitaneSDK";
inline constexpr std::string_view kPushClassName = "com.vusk.push.core.plugin.GamePlugin";
inline constexpr std::string_view kPermissionBeanClassName = "com.mobile_sdk.core.PermissionPurposeBean";

// How one Java argument is made. The kinds marked "fixed" take no value from the caller.
enum class JavaArgKind {
  String,      // the caller's text; a missing one as null
  NullString,  // fixed: a null String
  EmptyString, // fixed: ""
  Boolean,
  Int,         // also an enumeration's value
  Long,
  Float,
  HashMap,     // java.util.HashMap of the caller's string map; a missing map as an empty one
  JsonText,    // a map as compact JSON; a missing or empty map as ""
  JsonOrNull,  // a map as compact JSON; a missing map as a null String
  JsonValue,   // a map as compact JSON; a missing map as the text null
  RecordJson,  // a record as JSON text
  BeanArray,   // PermissionPurposeBean[] of the caller's permission list
};

// How the Java result is read.
enum class JavaResultKind { none, String, boolean, long_, StringAsRecord, StringAsMap };

// A dispatcher slot (a static callback field) or a replaying setter, with the callback type it takes.
struct NimboSlot {
  std::string_view name;
  const std::type_info* type = nullptr;
  void (*store)(const void* callback) = nullptr;
};

struct NimboJavaCall {
  std::string_view operation;
  JavaClassLabel cls;
  std::string_view javaMethod;
  std::vector<JavaArgKind> args;
  JavaResultKind result;
  std::vector<NimboSlot> slots;
};

// A record written as JSON (a distinct type: a bare Json converts to nearly every alternative).
struct NimboRecordJson {
  Json value;
};

// A value an operation hands to its row, one per non-fixed argument.
using NimboJavaInput = std::variant<NString, bool, int32_t, int64_t, float, std::optional<StringMap>, std::optional<JsonMap>,
                                    NimboRecordJson, std::optional<std::vector<NimboPermissionsInfo>>, JsonMapText>;

class NimboAndroid : public NimboBase {
 public:
  // Runs the one-time set-up on first construction (creates the receiver "NimboManager").
  NimboAndroid();
  ~NimboAndroid() override;

  // Custom events whose text (keys and string values) reaches this size go through the sender.
  static constexpr size_t kLargeEventBytes = 16 * 1024;
  // Waits until every custom event logged so far has reached Java.
  static void FlushEvents();

  // Makes NimboSdk build a NimboAndroid (when a Java VM is running), starts the preparation and
  // makes NimboSdk::IsReady() wait for it.
  static void Install();
  // Starts the preparation unless it runs already; nothing without a VM.
  static void PrepareJavaSide();
  // Whether no preparation is running.
  static bool JavaSidePrepared();
  // Waits until no preparation is running (quitting, tests).
  static void WaitForJavaSide();
  // Desktop host start-up: with a class path configured, starts the Java VM (unless one runs
  // already) and installs this bridge. Without a class path, or when the VM cannot start (logged),
  // the holder keeps its do-nothing bridge. True when this bridge was installed.
  static bool StartOnDesktop(const ferry::platform::jni::JvmSettings& settings);

  static const std::vector<NimboJavaCall>& MethodTable();
  static const NimboJavaCall* FindCall(std::string_view operation);
  // The Java class name behind a label (the bridge label gives the first of its two names).
  static std::string_view ClassName(JavaClassLabel label);
  // The JNI signature the row's static method is looked up with, e.g. "(Ljava/lang/String;Z)V".
  static std::string JavaSignature(const NimboJavaCall& row);

  // Each returns a new java.util.HashMap handle the caller owns; throws NimboBridgeError on failure.
  static ferry::platform::jni::JavaObject CreateJavaMapFromDictainary(const StringMap& parameters);
  // Values become Boolean, Integer/Long, Double, String, HashMap, ArrayList or null.
  static ferry::platform::jni::JavaObject CreateJavaMapFromDictainary1(const JsonMap& parameters);
  static ferry::platform::jni::JavaObject CreateJavaMapFromDictainary2(const IntStringMap& parameters);
  // "" for an empty map, otherwise compact JSON.
  static std::string serializeDictionaryToJsonString(const JsonMap& dict);

  // Puts the quit handler (it releases the bridge class) on the receiver "NimboManager", once;
  // the one-time set-up does this.
  static void AttachQuitHandler();

  // Tests: forgets the bridge class handle (as quitting does).
  static void ReleaseBridgeClassForTesting();

  void jumpSocialApp(const NString& jumpType) override;
  NString getGroupQRCode() override;
  void isShowAd(const NString& cpScene, const StringCallback& success, const ErrorCallback& failure) override;
  NString getDeviceInfo() override;
  int64_t getOnlineTime() override;
  void setUIListener(const StringCallback& callbackType) override;
  void showGuidPageView() override;
  void showRealNameView() override;
  void showLoginView() override;
  void showAccountCenter() override;
  void loginPopView() override;
  void showLoggedConfigView() override;
  void init(const RecordCallback<InitSuccessResult>& success, const ErrorCallback& failed) override;
  void init(const NString& gameContentVersion, const RecordCallback<InitSuccessResult>& success, const ErrorCallback& failed) override;
  void showRealNameView(const StringCallback& success, const StringCallback& failed) override;
  void callRealNameUI(bool netWorkable, const StringCallback& success, const StringCallback& failed, const ErrorCallback& failederror) override;
  void realNameRecharge(int32_t amount, const StringCallback& success, const StringCallback& failed, const ErrorCallback& failederror) override;
  void login(const LoginCallback& success, const ErrorCallback& failed) override;
  void logout(const StringCallback& success, const ErrorCallback& failed) override;
  void loginWithDevice(const LoginCallback& success, const ErrorCallback& failed) override;
  void loginWithWeChat(const LoginCallback& success, const ErrorCallback& failed) override;
  void loginWithVisitor(const LoginCallback& success, const ErrorCallback& failed) override;
  void fetchMobileAuthCode(const NString& phoneNumber, const RecordCallback<FetchSuccessResult>& success, const ErrorCallback& failed) override;
  void loginWithMobile(const NString& phoneNumber, const NString& code, bool isOneKeyLogin, const LoginCallback& success, const ErrorCallback& failed) override;
  void fetchEmailAuthCode(const NString& email, const RecordCallback<FetchSuccessResult>& success, const ErrorCallback& failed) override;
  void loginWithEmail(const NString& email, const NString& password, const NString& code, const LoginCallback& success, const ErrorCallback& failed) override;
  void resetPasswordWithEmail(const NString& email, const NString& password, const NString& code, const StringCallback& success, const ErrorCallback& failed) override;
  void autoLoginTouristWithUI(const LoginCallback& success, const ErrorCallback& failed) override;
  std::optional<NimboSdkAccessToken> currentAccessToken() override;
  void verifySessionToken(const NString& token, const RecordCallback<VerifySuccessResult>& success, const ErrorCallback& failed) override;
  void reLoginFlow(const LoginCallback& success, const ErrorCallback& failed) override;
  void createInviteCode(const StringCallback& success, const ErrorCallback& failed) override;
  void fetchInviteeList(const InviteeListCallback& success, const ErrorCallback& failed) override;
  void uploadInviteCode(const NString& code, const StringCallback& success, const ErrorCallback& failed) override;
  void openPrevention() override;
  int64_t getTotalOnlineTime() override;
  void fetchIdCardInfo(const RecordCallback<NimboSDKIdCardInfo>& success, const ErrorCallback& failed) override;
  void verifyIdCard(const NString& realName, const NString& cardNumber, const StringCallback& success, const ErrorCallback& failed) override;
  void fetchPaidAmount(const StringCallback& success, const ErrorCallback& failed) override;
  void openRealnamePrevention() override;
  int64_t getPreventionTotalOnlineTime() override;
  std::optional<NimboSDKRealnameHeartBeat> getRealnameHeartBeat() override;
  void queryRealnameInfo(const RecordCallback<NimboSDKRealnameInfo>& success, const ErrorCallback& failed) override;
  void realnameAuthentication(const NString& realname, const NString& cardNumber, const RecordCallback<NimboSDKRealnameInfo>& success, const ErrorCallback& failed) override;
  void fetchPaidAmountMonthly(int32_t amount, const RecordCallback<NimboSDKRealnamePaidAmountInfo>& success, const ErrorCallback& failed) override;
  void linkWithGameCenter(const RecordCallback<NimboSDKLinkWithGameCenterResult>& success, const ErrorCallback& failed) override;
  void linkWithGoogle(const RecordCallback<NimboSDKLinkWithGoogleResult>& success, const ErrorCallback& failed) override;
  void linkWithFacebook(const RecordCallback<NimboSDKLinkWithFacebookResult>& success, const ErrorCallback& failed) override;
  void linkWithWeChat(const RecordCallback<NimboSDKLinkWithWeChatResult>& success, const ErrorCallback& failed) override;
  void linkWithEmail(const NString& email, const NString& password, const NString& code, const RecordCallback<NimboSDKLinkWithEmailResult>& success, const ErrorCallback& failed) override;
  void linkWithMobile(const NString& phoneNumber, const NString& code, const RecordCallback<NimboSDKLinkWithMobileResult>& success, const ErrorCallback& failed) override;
  bool hasSmartAd(const NString& gameEntry) override;
  void showSmartAd(const NString& gameEntry) override;
  void setRewardedVideoListener(std::shared_ptr<NimboRewardedVideoListener> listener) override;
  bool hasRewardedVideo(const NString& gameEntry) override;
  void showRewardVideoAd(const NString& gameEntry) override;
  void setInterstitialAdListener(std::shared_ptr<NimboInterstitialAdListener> listener) override;
  bool hasInterstitial(const NString& gameEntry) override;
  void showInterstitialAd(const NString& gameEntry) override;
  void showBanner(BannerADPosition position) override;
  void dismissBanner() override;
  void setNativeAdListener(std::shared_ptr<NimboNativeAdListener> listener) override;
  bool hasNativeAd(const NString& gameEntry) override;
  void showNativeAdFixed(const NString& gameEntry, SDKNavtiveAdPosition position, float spacing) override;
  void closeNativeAd(const NString& gameEntry) override;
  void logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel, const NString& serverName, const NString& serverID) override;
  void logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel, const NString& serverName, const NString& serverID, const std::optional<StringMap>& extraData) override;
  void uploadCharacterInfo(const NString& characterId, const NString& characterName, const NString& serverId, const NString& serverName, const Action& success, const ErrorCallback& failure) override;
  void addEventGlobalParams(const std::optional<StringMap>& data) override;
  void logCustomEvent(const NString& eventName, const std::optional<JsonMap>& data) override;
  // The same, without a copy of a large payload on the caller's thread.
  void logCustomEvent(const NString& eventName, std::optional<JsonMap>&& data);
  void logCustomEventJson(const NString& eventName, JsonMapText data) override;
  void logDetailEvent(const NString& eventName, const std::optional<JsonMap>& data) override;
  void logCustomAFEvent(const NString& eventName, const std::optional<JsonMap>& data) override;
  void logStartLevel(const NString& levelName) override;
  void logFinishLevel(const NString& levelName) override;
  void logUnlockLevel(const NString& levelName) override;
  void logSkipLevel(const NString& levelName) override;
  void logSkinUsed(const NString& skinName) override;
  void logAdEntrancePresent(const NString& name) override;
  void testLog(const NString& log) override;
  void setIngameParamsUpdatedListener(const StringMapCallback& listener) override;
  void setAdvertisingIngameParamsUpdatedListener(const StringMapCallback& listener) override;
  void setAFDataUpdatedListener(const StringMapCallback& listener) override;
  void setATTDataUpdatedListener(const JsonMapCallback& listener) override;
  bool openJoinChatGroup() override;
  bool openJoinWhatsappChatting() override;
  bool openRatingView() override;
  bool openRate() override;
  bool openRate(const NString& shop) override;
  void setOnPushInitCallback(const StringCallback& success, const ErrorCallback& failed) override;
  void bindAccounts(const std::optional<IntStringMap>& accountsType, const StringCallback& success, const ErrorCallback& failed) override;
  bool addLocalNotification(const NimboSDKLocalMsg& localMsg) override;
  NString getAppDistributor() override;
  NString getPuid() override;
  NString getRegion() override;
  NString getPackageVersionCode() override;
  NString getCgi() override;
  NString getGameVersion() override;
  NString getTimeStamp() override;
  void launchCustomer() override;
  void launchCustomerWithTransitPage(const NString& pageType, const NString& email) override;
  void setCustomerUnreadMessageListener(const IntMapCallback& unreadMessageUpdatedListener) override;
  bool isUserNotificationEnable() override;
  void openSystemNotificationSetting() override;
  void fetchRanking(const NString& uid, int32_t page, int32_t size, const RecordCallback<NimboSDKRanking>& success, const ErrorCallback& failure) override;
  void saveCloudCache(const NString& uid, int64_t version, const NString& data, const Action& success, const ErrorCallback& failed) override;
  void getCloudCache(const NString& uid, const RecordCallback<NimboSDKCloudCache>& success, const ErrorCallback& failed) override;
  void getRedeem(const NString& code, const StringCallback& success, const ErrorCallback& failed) override;
  void showGuidPageView(const StringCallback& success) override;
  void showLinkAccountView(const Action& success) override;
  void showSwitchAccountView(const RecordCallback<NimboSdkAccessToken>& success) override;
  void showDeleteAccountView(const Action& success) override;
  void initPushSDK(const NString& cgi, const NString& appid, const NString& appSecret, bool passThroughEnable, const NString& logHost, const NString& logPath, const StringCallback& clickCallback, const StringCallback& receiveMessageCallback) override;
  void setPushAlias(const NString& alias) override;
  NString getAppSignMD5() override;
  NString getAppSignSHA1() override;
  NString getAppSignSHA256() override;
  void setPackageUpdatedListener(const Action& success) override;
  void showAccountCenter(const Action& linkSuccess, const Action& deleteSuccess, const RecordCallback<NimboSdkAccessToken>& success, const StringCallback& userVerify) override;
  void showArchive(const std::optional<JsonMap>& data) override;
  bool isAccountOnlyTourist() override;
  void setLanguage(const NString& language) override;
  void openNoticeDialog() override;
  void requestPermission(const std::optional<std::vector<NimboPermissionsInfo>>& permissionsInfo, const Action& finish, const Action& cancel) override;
  std::optional<JsonMap> getCpParams() override;
  void openShareToWechat(const NString& entrance, const NimboWechatSharedData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToQQ(const NString& entrance, const NimboQQSharedData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToWeibo(const NString& entrance, const NimboWeiboSharedData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToXHS(const NString& entrance, const NimboXHSSharedData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToFacebook(const NString& entrance, const NimboOverseaSahreData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToInstagram(const NString& entrance, const NimboOverseaSahreData& sharedData, const Action& success, const ErrorCallback& failure) override;
  void openShareToLine(const NString& entrance, const NimboOverseaSahreData& sharedData, const Action& success, const ErrorCallback& failure) override;
  std::optional<NimboAppSharedCampaignInfo> getSharedCampaignInfo() override;
  std::optional<NimboAppSharedCampaignInfo> getInvitedCampaignInfo() override;
  std::optional<JsonMap> getSDKInfo() override;
  void fetchInviteBonusList(const ListCallback<NimboInviteBonusCategory>& success, const ErrorCallback& failure) override;
  void acceptInviteBonus(const NString& inviteId, const NString& pkey, const Action& success, const ErrorCallback& failure) override;
  void fetchIPv4Info(const RecordCallback<NimboIPv4Info>& success, const ErrorCallback& failure) override;
  void startAttribute(bool enableImeI) override;
  bool isDebugApp() override;
  void logThinkingEvent(const NString& eventName, const std::optional<JsonMap>& eventParams) override;
  void setThinkingGlobalProperties(const std::optional<JsonMap>& properties) override;
  void thinkingUserSet(const std::optional<JsonMap>& properties) override;
  void thinkingUserSetOnce(const std::optional<JsonMap>& properties) override;
  void setOnQuestionnaireListener(const RecordCallback<SurveyInfo>& start, const Action& end) override;
  bool openQuestionnairePage() override;
  void getCompleteSurveyList(const ListCallback<SurveyCompleteInfo>& successCallback, const ErrorCallback& failedCallback) override;
  void setLoggedConfigListener(const BoolCallback& showCallback) override;
  void showBindMobileUI() override;
  void showBindEmailUI() override;
  void getUserRegion(const StringCallback& successCallback, const ErrorCallback& failedCallback) override;
  void getSceneEntryInfo(const std::optional<JsonMap>& dict, const RecordCallback<SceneEntryInfo>& successCallback, const ErrorCallback& failedCallback) override;
  void showBindMobileUI(const StringCallback& successCallback, const ErrorCallback& failedCallback) override;
  void callFunction(const NString& actionName, const NString& actionParams, const StringCallback& successCallback, const ErrorCallback& failedCallback) override;

 private:
  static ferry::platform::jni::JavaClass getAndroidSDKClass();
  // data: the event's map, or its text.
  static void SendCustomEvent(const NString& eventName, NimboJavaInput data, size_t bytes);
  static void OnQuit();
  friend class NimboAndroidQuitHandler;

  struct Parked {
    const std::type_info* type;
    const void* callback;
  };
  static ferry::platform::jni::JavaValue Walk(std::string_view operation, const std::vector<NimboJavaInput>& values,
                                              const std::vector<Parked>& callbacks);
  template <class... Callbacks>
  static ferry::platform::jni::JavaValue Run(std::string_view operation, const std::vector<NimboJavaInput>& values,
                                             const Callbacks&... callbacks) {
    return Walk(operation, values, {Parked{&typeid(Callbacks), &callbacks}...});
  }
  static NString Text(std::string_view operation, const std::vector<NimboJavaInput>& values = {});
  static bool Flag(std::string_view operation, const std::vector<NimboJavaInput>& values = {});
  static int64_t Number(std::string_view operation);
  // A Java null gives whenNull; empty text gives nullopt.
  template <class Record>
  static std::optional<Record> ReadRecord(std::string_view operation, std::optional<Record> whenNull = std::nullopt);
  static std::optional<JsonMap> ReadMap(std::string_view operation);
};

}  // namespace NimboNS
