/*
 * Overrides the operations of NimboBase with inline bodies that do no work, so that code written
 * against the bridge still runs where there is no Java side. NimboSdk's default factory builds
 * this class and getInstance() hands it out as a NimboBase reference. The class has no fields, so
 * calls may come in any order and none of them affects a later one. A caller that waits for an
 * answer hears neither success nor failure, so a flow that continues inside a callback ends at the
 * call. Control leaves by exception in the questionnaire group alone, where a private helper
 * builds the error.
 */
#pragma once
// NimboWebGL: the bridge for builds without the Java-side SDK. Every operation returns at once with
// the empty value of its result ("" for text, 0, false, nullopt), stores nothing and never invokes
// a callback. The three questionnaire operations fail with NimboBridgeError instead.

#include "ferry/sdk/bridge/nimbo_base.h"

// Sits in the global namespace while its base lives in NimboNS, hence the prefix on nearly every
// type below. Each operation is marked override, so a signature changed in the base stops this
// class compiling until it follows. A new pure virtual in the base must get a body here too, or
// the class turns abstract and the default factory can no longer build it.
class NimboWebGL : public NimboNS::NimboBase {
 public:
  using NString = NimboNS::NString;

  void jumpSocialApp(const NString&) override {}
  // An NString can also be absent, which is why the facade reads such results with value_or. The
  // text returned here is present but empty, so a test for presence succeeds and a fallback given
  // to value_or is not used. Callers have to test for emptiness as well.
  NString getGroupQRCode() override { return std::string(); }
  // Despite its name this returns nothing: the answer would come through one of the callbacks, and
  // neither runs here. Code that holds back a step until it knows the answer stays held back.
  void isShowAd(const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  NString getDeviceInfo() override { return std::string(); }
  // This zero cannot be told apart from a real count of no time, so it says nothing about whether
  // time is being measured.
  int64_t getOnlineTime() override { return 0; }
  // The facade's start-up hangs on this listener: its "GuidAgree" event is what leads to InitSDK.
  // As the listener is dropped, showGuidPageView() below is followed by no event and start-up goes
  // no further by that path.
  void setUIListener(const NimboNS::StringCallback&) override {}
  void showGuidPageView() override {}
  void showRealNameView() override {}
  void showLoginView() override {}
  void showAccountCenter() override {}
  void loginPopView() override {}
  void showLoggedConfigView() override {}
  // The facade's InitSDK sets IsInit and IsSDKInitSuccess inside these two callbacks. With neither
  // invoked both flags keep their earlier values, so a loop that waits for IsInit to turn true
  // would not end on this bridge.
  void init(const NimboNS::RecordCallback<NimboNS::InitSuccessResult>&, const NimboNS::ErrorCallback&) override {}
  void init(const NString&, const NimboNS::RecordCallback<NimboNS::InitSuccessResult>&, const NimboNS::ErrorCallback&) override {}
  void showRealNameView(const NimboNS::StringCallback&, const NimboNS::StringCallback&) override {}
  void callRealNameUI(bool, const NimboNS::StringCallback&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void realNameRecharge(int32_t, const NimboNS::StringCallback&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void login(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void logout(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void loginWithDevice(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void loginWithWeChat(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void loginWithVisitor(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void fetchMobileAuthCode(const NString&, const NimboNS::RecordCallback<NimboNS::FetchSuccessResult>&, const NimboNS::ErrorCallback&) override {}
  void loginWithMobile(const NString&, const NString&, bool, const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void fetchEmailAuthCode(const NString&, const NimboNS::RecordCallback<NimboNS::FetchSuccessResult>&, const NimboNS::ErrorCallback&) override {}
  void loginWithEmail(const NString&, const NString&, const NString&, const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void resetPasswordWithEmail(const NString&, const NString&, const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void autoLoginTouristWithUI(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  // With no token the facade's LoginSuc skips the finished-login callback but still goes on to
  // RealNameViewSuc, while OverseasLoginSuc returns at once.
  std::optional<NimboNS::NimboSdkAccessToken> currentAccessToken() override { return std::nullopt; }
  // The facade retries a failed verification from inside the error callback. No error is reported
  // here, so that chain does not start and its retry counter stays as it was.
  void verifySessionToken(const NString&, const NimboNS::RecordCallback<NimboNS::VerifySuccessResult>&, const NimboNS::ErrorCallback&) override {}
  void reLoginFlow(const NimboNS::LoginCallback&, const NimboNS::ErrorCallback&) override {}
  void createInviteCode(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void fetchInviteeList(const NimboNS::InviteeListCallback&, const NimboNS::ErrorCallback&) override {}
  void uploadInviteCode(const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void openPrevention() override {}
  int64_t getTotalOnlineTime() override { return 0; }
  void fetchIdCardInfo(const NimboNS::RecordCallback<NimboNS::NimboSDKIdCardInfo>&, const NimboNS::ErrorCallback&) override {}
  void verifyIdCard(const NString&, const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void fetchPaidAmount(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void openRealnamePrevention() override {}
  int64_t getPreventionTotalOnlineTime() override { return 0; }
  // An absent record, not one filled with zeros: callers must test the optional before they read a
  // field.
  std::optional<NimboNS::NimboSDKRealnameHeartBeat> getRealnameHeartBeat() override { return std::nullopt; }
  void queryRealnameInfo(const NimboNS::RecordCallback<NimboNS::NimboSDKRealnameInfo>&, const NimboNS::ErrorCallback&) override {}
  void realnameAuthentication(const NString&, const NString&, const NimboNS::RecordCallback<NimboNS::NimboSDKRealnameInfo>&, const NimboNS::ErrorCallback&) override {}
  void fetchPaidAmountMonthly(int32_t, const NimboNS::RecordCallback<NimboNS::NimboSDKRealnamePaidAmountInfo>&, const NimboNS::ErrorCallback&) override {}
  void linkWithGameCenter(const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithGameCenterResult>&, const NimboNS::ErrorCallback&) override {}
  void linkWithGoogle(const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithGoogleResult>&, const NimboNS::ErrorCallback&) override {}
  void linkWithFacebook(const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithFacebookResult>&, const NimboNS::ErrorCallback&) override {}
  void linkWithWeChat(const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithWeChatResult>&, const NimboNS::ErrorCallback&) override {}
  void linkWithEmail(const NString&, const NString&, const NString&, const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithEmailResult>&, const NimboNS::ErrorCallback&) override {}
  void linkWithMobile(const NString&, const NString&, const NimboNS::RecordCallback<NimboNS::NimboSDKLinkWithMobileResult>&, const NimboNS::ErrorCallback&) override {}
  bool hasSmartAd(const NString&) override { return false; }
  void showSmartAd(const NString&) override {}
  // The shared_ptr comes by value and is released when the call ends. If the caller handed over
  // its last reference, the listener is destroyed at that point, so whoever needs it longer must
  // keep a reference of its own.
  void setRewardedVideoListener(std::shared_ptr<NimboNS::NimboRewardedVideoListener>) override {}
  // A caller that asks first is told no and has no reason to go on to showRewardVideoAd. One that
  // shows without asking gets no listener event either, so it must not pause the game until the ad
  // closes.
  bool hasRewardedVideo(const NString&) override { return false; }
  void showRewardVideoAd(const NString&) override {}
  void setInterstitialAdListener(std::shared_ptr<NimboNS::NimboInterstitialAdListener>) override {}
  bool hasInterstitial(const NString&) override { return false; }
  void showInterstitialAd(const NString&) override {}
  void showBanner(NimboNS::BannerADPosition) override {}
  void dismissBanner() override {}
  void setNativeAdListener(std::shared_ptr<NimboNS::NimboNativeAdListener>) override {}
  bool hasNativeAd(const NString&) override { return false; }
  void showNativeAdFixed(const NString&, NimboNS::SDKNavtiveAdPosition, float) override {}
  void closeNativeAd(const NString&) override {}
  void logPlayerInfo(const NString&, const NString&, int32_t, const NString&, const NString&) override {}
  void logPlayerInfo(const NString&, const NString&, int32_t, const NString&, const NString&, const std::optional<NimboNS::StringMap>&) override {}
  void uploadCharacterInfo(const NString&, const NString&, const NString&, const NString&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void addEventGlobalParams(const std::optional<NimboNS::StringMap>&) override {}
  // The map is taken by const reference and not read, so its size costs nothing inside this call.
  // Any copy is made by the caller while it builds the optional.
  void logCustomEvent(const NString&, const std::optional<NimboNS::JsonMap>&) override {}
  void logCustomEventJson(const NString&, NimboNS::JsonMapText) override {}  // not read back only to be dropped
  void logDetailEvent(const NString&, const std::optional<NimboNS::JsonMap>&) override {}
  void logCustomAFEvent(const NString&, const std::optional<NimboNS::JsonMap>&) override {}
  void logStartLevel(const NString&) override {}
  void logFinishLevel(const NString&) override {}
  void logUnlockLevel(const NString&) override {}
  void logSkipLevel(const NString&) override {}
  void logSkinUsed(const NString&) override {}
  void logAdEntrancePresent(const NString&) override {}
  void testLog(const NString&) override {}
  // The listener is not passed on to the setters of NimboCallbackManager, so the replay of a
  // stored map that those setters perform does not happen through this bridge. The same holds for
  // the three feed setters that follow.
  void setIngameParamsUpdatedListener(const NimboNS::StringMapCallback&) override {}
  void setAdvertisingIngameParamsUpdatedListener(const NimboNS::StringMapCallback&) override {}
  void setAFDataUpdatedListener(const NimboNS::StringMapCallback&) override {}
  void setATTDataUpdatedListener(const NimboNS::JsonMapCallback&) override {}
  // The facade's OpenJoinQQChatGroup passes this false on unchanged. It also returns false after
  // an exception in the bridge, so its caller cannot tell the two cases apart.
  bool openJoinChatGroup() override { return false; }
  bool openJoinWhatsappChatting() override { return false; }
  bool openRatingView() override { return false; }
  bool openRate() override { return false; }
  bool openRate(const NString&) override { return false; }
  void setOnPushInitCallback(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void bindAccounts(const std::optional<NimboNS::IntStringMap>&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  bool addLocalNotification(const NimboNS::NimboSDKLocalMsg&) override { return false; }
  NString getAppDistributor() override { return std::string(); }
  NString getPuid() override { return std::string(); }
  NString getRegion() override { return std::string(); }
  NString getPackageVersionCode() override { return std::string(); }
  NString getCgi() override { return std::string(); }
  NString getGameVersion() override { return std::string(); }
  // Text, unlike the number that NimboSdk::GetTimeStamp() returns. Check it for emptiness before
  // converting it: std::stoll, for example, throws on an empty string.
  NString getTimeStamp() override { return std::string(); }
  void launchCustomer() override {}
  void launchCustomerWithTransitPage(const NString&, const NString&) override {}
  void setCustomerUnreadMessageListener(const NimboNS::IntMapCallback&) override {}
  bool isUserNotificationEnable() override { return false; }
  void openSystemNotificationSetting() override {}
  void fetchRanking(const NString&, int32_t, int32_t, const NimboNS::RecordCallback<NimboNS::NimboSDKRanking>&, const NimboNS::ErrorCallback&) override {}
  // Returning normally does not mean that the data was kept. The content is dropped, neither
  // callback runs, and a later getCloudCache has nothing to give back, so progress must not be
  // discarded on the strength of this call.
  void saveCloudCache(const NString&, int64_t, const NString&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void getCloudCache(const NString&, const NimboNS::RecordCallback<NimboNS::NimboSDKCloudCache>&, const NimboNS::ErrorCallback&) override {}
  void getRedeem(const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void showGuidPageView(const NimboNS::StringCallback&) override {}
  void showLinkAccountView(const NimboNS::Action&) override {}
  void showSwitchAccountView(const NimboNS::RecordCallback<NimboNS::NimboSdkAccessToken>&) override {}
  void showDeleteAccountView(const NimboNS::Action&) override {}
  void initPushSDK(const NString&, const NString&, const NString&, bool, const NString&, const NString&, const NimboNS::StringCallback&, const NimboNS::StringCallback&) override {}
  void setPushAlias(const NString&) override {}
  NString getAppSignMD5() override { return std::string(); }
  NString getAppSignSHA1() override { return std::string(); }
  NString getAppSignSHA256() override { return std::string(); }
  void setPackageUpdatedListener(const NimboNS::Action&) override {}
  // The overload with four callbacks. The facade uses the one without arguments and keeps its
  // logout callback in a static slot of its own, where it waits for a "Logout" UI event that this
  // bridge does not send.
  void showAccountCenter(const NimboNS::Action&, const NimboNS::Action&, const NimboNS::RecordCallback<NimboNS::NimboSdkAccessToken>&, const NimboNS::StringCallback&) override {}
  void showArchive(const std::optional<NimboNS::JsonMap>&) override {}
  bool isAccountOnlyTourist() override { return false; }
  void setLanguage(const NString&) override {}
  void openNoticeDialog() override {}
  // Neither Action runs, so the request counts as neither granted nor refused. A feature that
  // starts from one of them does not start.
  void requestPermission(const std::optional<std::vector<NimboNS::NimboPermissionsInfo>>&, const NimboNS::Action&, const NimboNS::Action&) override {}
  std::optional<NimboNS::JsonMap> getCpParams() override { return std::nullopt; }
  void openShareToWechat(const NString&, const NimboNS::NimboWechatSharedData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToQQ(const NString&, const NimboNS::NimboQQSharedData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToWeibo(const NString&, const NimboNS::NimboWeiboSharedData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToXHS(const NString&, const NimboNS::NimboXHSSharedData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToFacebook(const NString&, const NimboNS::NimboOverseaSahreData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToInstagram(const NString&, const NimboNS::NimboOverseaSahreData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void openShareToLine(const NString&, const NimboNS::NimboOverseaSahreData&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  std::optional<NimboNS::NimboAppSharedCampaignInfo> getSharedCampaignInfo() override { return std::nullopt; }
  std::optional<NimboNS::NimboAppSharedCampaignInfo> getInvitedCampaignInfo() override { return std::nullopt; }
  std::optional<NimboNS::JsonMap> getSDKInfo() override { return std::nullopt; }
  void fetchInviteBonusList(const NimboNS::ListCallback<NimboNS::NimboInviteBonusCategory>&, const NimboNS::ErrorCallback&) override {}
  void acceptInviteBonus(const NString&, const NString&, const NimboNS::Action&, const NimboNS::ErrorCallback&) override {}
  void fetchIPv4Info(const NimboNS::RecordCallback<NimboNS::NimboIPv4Info>&, const NimboNS::ErrorCallback&) override {}
  void startAttribute(bool) override {}
  bool isDebugApp() override { return false; }
  void logThinkingEvent(const NString&, const std::optional<NimboNS::JsonMap>&) override {}
  void setThinkingGlobalProperties(const std::optional<NimboNS::JsonMap>&) override {}
  void thinkingUserSet(const std::optional<NimboNS::JsonMap>&) override {}
  void thinkingUserSetOnce(const std::optional<NimboNS::JsonMap>&) override {}
  // The facade makes this call inside its Bridge wrapper, which catches the exception and logs a
  // failure. The statement after the registration there, a log line saying the listener was set,
  // is therefore skipped.
  void setOnQuestionnaireListener(const NimboNS::RecordCallback<NimboNS::SurveyInfo>&, const NimboNS::Action&) override { throw NotImplemented("setOnQuestionnaireListener"); }
  // There is no false to test for: a direct caller has to catch the exception. The body needs no
  // return statement because the throw leaves it on its one path.
  bool openQuestionnairePage() override { throw NotImplemented("openQuestionnairePage"); }
  // The failure is thrown at the caller and not handed to the ErrorCallback, so code that handles
  // errors in that callback alone does not see it.
  void getCompleteSurveyList(const NimboNS::ListCallback<NimboNS::SurveyCompleteInfo>&, const NimboNS::ErrorCallback&) override { throw NotImplemented("getCompleteSurveyList"); }
  void setLoggedConfigListener(const NimboNS::BoolCallback&) override {}
  void showBindMobileUI() override {}
  void showBindEmailUI() override {}
  void getUserRegion(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  void getSceneEntryInfo(const std::optional<NimboNS::JsonMap>&, const NimboNS::RecordCallback<NimboNS::SceneEntryInfo>&, const NimboNS::ErrorCallback&) override {}
  void showBindMobileUI(const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}
  // Does not go through NimboCallbackManager::PrepareFunctionCall, so no entry is made under a
  // call id. Even a missing action name, which that method answers through failedCallback, brings
  // no answer here.
  void callFunction(const NString&, const NString&, const NimboNS::StringCallback&, const NimboNS::ErrorCallback&) override {}

 private:
  // Returns the error for the caller to throw, which keeps the throw visible in each operation's
  // body. Passing "openQuestionnairePage" gives the text "openQuestionnairePage is not implemented
  // on NimboNS::NimboWebGL". The name must not be null, since a std::string is built from it.
  static NimboNS::NimboBridgeError NotImplemented(const char* operation) {
    return NimboNS::NimboBridgeError(std::string(operation) + " is not implemented on NimboNS::NimboWebGL");
  }
};
