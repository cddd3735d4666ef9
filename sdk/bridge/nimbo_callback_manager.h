#pragma once
// NimboCallbackManager: the receiver of the Java-side SDK's messages, on the object "NimboManager".
//
// Each message is (handler name, one string payload). The dispatcher's message table turns the
// payload into a typed value and hands it to the callback the bridge parked in a static slot. Slots
// hold one callback each; the bridge replaces them on each request and nothing here clears them, so
// a later message of the same name reaches the last callback stored. A payload that does not fit
// its message is rejected whole: one log line naming the message (never the payload, which may
// carry the session token), no callback, no state change. Failures are the exception: a failure
// whose error is empty or unreadable still reaches its callback, with a client error saying so,
// because the caller waits for that answer.
//
// The five data feeds keep their last non-empty map and replay it to a listener set later.
// Remote function calls are the exception to single slots: each call has its own entry by call id.
//
// Main thread only: the engine delivers messages from Java threads during the frame loop.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/component.h"
#include "sdk/bridge/nimbo_base.h"

namespace NimboNS {

class NimboCallbackManager : public ferry::platform::Component {
 public:
  // The live receiver, or null.
  static NimboCallbackManager* Instance();

  // ---- text results ----
  static inline StringCallback isShowAdSuccessDelegate;
  static inline StringCallback showGuidPageViewSuccessDelegate;
  static inline StringCallback showRealNameViewSuccessDelegate;
  static inline StringCallback showRealNameViewFailedDelegate;
  static inline StringCallback realNameUISuccessDelegate;
  static inline StringCallback realNameUIFailedDelegate;
  static inline StringCallback userVerifyDelegate;
  static inline StringCallback logoutSuccessDelegate;
  static inline StringCallback resetPasswordWithEmailSuccessDelegate;
  static inline StringCallback createInviteCodeSuccessDelegate;
  static inline StringCallback uploadInviteCodeSuccessDelegate;
  static inline StringCallback verifyIdCardSuccessDelegate;
  static inline StringCallback fetchPaidAmountSuccessDelegate;
  static inline StringCallback pushInitSuccessDelegate;
  static inline StringCallback bindAccountsSuccessDelegate;
  static inline StringCallback getRedeemSuccessDelegate;
  static inline StringCallback pushDidClickDelegate;
  static inline StringCallback pushReceiveMessageDelegate;
  static inline StringCallback getUserRegionSuccessDelegate;
  static inline StringCallback bindMobileSuccessDelegate;
  static inline StringCallback callbackTypeDelegate;  // UI events

  // ---- failures ----
  static inline ErrorCallback initFailedDelegate;
  static inline ErrorCallback isShowAdFailureDelegate;
  static inline ErrorCallback loginFailedDelegate;
  static inline ErrorCallback realNameUIFailedErrorDelegate;
  static inline ErrorCallback logoutFailedDelegate;
  static inline ErrorCallback loginDeviceFailedDelegate;
  static inline ErrorCallback reLoginFlowFailedDelegate;
  static inline ErrorCallback loginWeChatFailedDelegate;
  static inline ErrorCallback fetchMobileAuthCodeFailedDelegate;
  static inline ErrorCallback loginMobileFailedDelegate;
  static inline ErrorCallback loginUIFailedDelegate;
  static inline ErrorCallback fetchEmailAuthCodeFailedDelegate;
  static inline ErrorCallback loginEmailFailedDelegate;
  static inline ErrorCallback loginVisitorFailedDelegate;
  static inline ErrorCallback autoLoginTouristWithUIFailedDelegate;
  static inline ErrorCallback resetPasswordWithEmailFailedDelegate;
  static inline ErrorCallback verifySessionTokenFailedDelegate;
  static inline ErrorCallback createInviteCodeFailedDelegate;
  static inline ErrorCallback fetchInviteeListFailedDelegate;
  static inline ErrorCallback uploadInviteCodeFailedDelegate;
  static inline ErrorCallback fetchIdCardInfoFailedDelegate;
  static inline ErrorCallback verifyIdCardFailedDelegate;
  static inline ErrorCallback fetchPaidAmountFailedDelegate;
  static inline ErrorCallback queryRealnameInfoFailedDelegate;
  static inline ErrorCallback realnameAuthenticationFailedDelegate;
  static inline ErrorCallback fetchPaidAmountMonthlyFailedDelegate;
  static inline ErrorCallback linkWithGameCenterFailedDelegate;
  static inline ErrorCallback linkWithFacebookFailedDelegate;
  static inline ErrorCallback linkWithWeChatFailedDelegate;
  static inline ErrorCallback linkWithEmailFailedDelegate;
  static inline ErrorCallback linkWithMobileFailedDelegate;
  static inline ErrorCallback linkWithGoogleFailedDelegate;
  static inline ErrorCallback pushInitFailedDelegate;
  static inline ErrorCallback bindAccountsFailedDelegate;
  static inline ErrorCallback fetchRankingFailedDelegate;
  static inline ErrorCallback saveCloudCacheFailedDelegate;
  static inline ErrorCallback getCloudCacheFailedDelegate;
  static inline ErrorCallback getRedeemFailDelegate;
  static inline ErrorCallback appshareFailureDelegate;
  static inline ErrorCallback fetchInviteBonusListFailureDelegate;
  static inline ErrorCallback acceptInviteBonusFailureDelegate;
  static inline ErrorCallback fetchIPv4InfoFailureDelegate;
  static inline ErrorCallback uploadCharacterInfoFailureDelegate;
  static inline ErrorCallback getSurveyCompleteListFailedDelegate;
  static inline ErrorCallback getUserRegionFailedDelegate;
  static inline ErrorCallback getSceneEntryInfoFailedDelegate;
  static inline ErrorCallback bindMobileFailedDelegate;

  // ---- bare successes ----
  static inline RecordCallback<InitSuccessResult> initSuccessDelegate;
  static inline RecordCallback<FetchSuccessResult> fetchMobileAuthCodeSuccessDelegate;
  static inline RecordCallback<FetchSuccessResult> fetchEmailAuthCodeSuccessDelegate;
  static inline RecordCallback<VerifySuccessResult> verifySessionTokenSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithGameCenterResult> linkWithGameCenterSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithFacebookResult> linkWithFacebookSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithWeChatResult> linkWithWeChatSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithEmailResult> linkWithEmailSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithMobileResult> linkWithMobileSuccessDelegate;
  static inline RecordCallback<NimboSDKLinkWithGoogleResult> linkWithGoogleSuccessDelegate;

  // ---- notifications without a value ----
  static inline Action linkAccountViewSuccessDelegate;
  static inline Action deleteAccountSuccessDelegate;
  static inline Action saveCloudCacheSuccessDelegate;
  static inline Action packageUpdatedSuccessDelegate;
  static inline Action finishRequestPermissionDelegate;
  static inline Action cancelRequestPermissionDelegate;
  static inline Action appshareSuccessDelegate;
  static inline Action acceptInviteBonusSuccessDelegate;
  static inline Action uploadCharacterInfoSuccessDelegate;
  static inline Action questionnaireEndDelegate;
  static inline BoolCallback loggedConfigShowDelegate;

  // ---- record results ----
  static inline RecordCallback<NimboSdkAccessToken> switchAccountSuccessDelegate;
  static inline RecordCallback<NimboSDKIdCardInfo> fetchIdCardInfoSuccessDelegate;
  static inline RecordCallback<NimboSDKRealnameInfo> queryRealnameInfoSuccessDelegate;
  static inline RecordCallback<NimboSDKRealnameInfo> realnameAuthenticationSuccessDelegate;
  static inline RecordCallback<NimboSDKRealnamePaidAmountInfo> fetchPaidAmountMonthlySuccessDelegate;
  static inline RecordCallback<NimboSDKRanking> fetchRankingSuccessDelegate;
  static inline RecordCallback<NimboSDKCloudCache> getCloudCacheSuccessDelegate;
  static inline RecordCallback<NimboIPv4Info> fetchIPv4InfoSuccessDelegate;
  static inline RecordCallback<SurveyInfo> questionnaireStartDelegate;
  static inline RecordCallback<SceneEntryInfo> getSceneEntryInfoSuccessDelegate;

  // ---- login results ----
  static inline LoginCallback loginSuccessDelegate;
  static inline LoginCallback loginDeviceSuccessDelegate;
  static inline LoginCallback reLoginFlowSuccessDelegate;
  static inline LoginCallback loginWeChatSuccessDelegate;
  static inline LoginCallback loginMobileSuccessDelegate;
  static inline LoginCallback loginUISuccessDelegate;
  static inline LoginCallback loginEmailSuccessDelegate;
  static inline LoginCallback loginVisitorSuccessDelegate;
  static inline LoginCallback autoLoginTouristWithUISuccessDelegate;

  // ---- structured results ----
  static inline InviteeListCallback fetchInviteeListSuccessDelegate;
  static inline ListCallback<NimboInviteBonusCategory> fetchInviteBonusListSuccessDelegate;
  static inline ListCallback<SurveyCompleteInfo> getSurveyCompleteListSuccessDelegate;

  // ---- ad listeners ----
  static inline std::shared_ptr<NimboRewardedVideoListener> rewardedVideoListener;
  static inline std::shared_ptr<NimboInterstitialAdListener> interstitialAdListener;
  static inline std::shared_ptr<NimboNativeAdListener> nativeAdListener;

  // ---- data feeds: each setter stores the listener and replays the stored map to it ----
  static void setIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setAdvertisingIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setAFDataUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setATTDataUpdatedListenerDelegate(const JsonMapCallback& listener);
  static void setUnreadMessageUpdatedListenerDelegate(const IntMapCallback& listener);

  // ---- remote function calls ----
  // Outstanding calls by call id; an entry lives from its request to its first answer.
  static std::unordered_map<std::string, FunctionCallback>& functionCallbackMap();
  // The request text for the Java "callFunction": registers the callbacks under a fresh GUID and
  // returns {"callId":...,"actionName":...[,"actionParams":...]}. A missing action name answers
  // failedCallback at once (when set) and returns nullopt: nothing is to be sent.
  static std::optional<std::string> PrepareFunctionCall(const NString& actionName, const NString& actionParams,
                                                        const StringCallback& successCallback,
                                                        const ErrorCallback& failedCallback);

  // Delivers one message as the engine would to the receiver. False when no handler has that name.
  static bool Dispatch(const std::string& message, const std::string& payload);
  // Every handler name, in table order.
  static std::vector<std::string> MessageNames();

  // Tests: empties every slot, listener, stored feed and outstanding call.
  static void ResetForTesting();

  void Awake() override;
  void OnDestroy() override;

 private:
  bool duplicate_ = false;  // came after the live receiver and removes itself
};

}  // namespace NimboNS
