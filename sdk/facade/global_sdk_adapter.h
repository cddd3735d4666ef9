#pragma once
// GlobalSDKAdapter: the one door through which the launcher and the game reach the platform SDK.
//
// Static operations over the bridge (NimboSdk::getInstance(), fetched anew on each call) and a few
// flags that the boot sequence polls: IsInit turns true for good when the first initialisation
// ends, either way; IsSDKInitSuccess holds the last initialisation's or retry's outcome.
//
// Callbacks handed in are kept until the next call of the same operation replaces them. A failure
// of the bridge itself (no Java class, a Java exception) is logged and the operation gives its empty
// value; it never reaches the caller as an exception. The session token and the login payloads are
// never written to the log.
//
// Main thread only: SDK results arrive through the dispatcher during the frame loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ferry/sdk/records/nimbo_records.h"

namespace Framework::Adapter::GlobalSDK {

class GlobalSDKAdapter {
 public:
  using Action = std::function<void()>;
  using StringAction = std::function<void(const std::string&)>;
  // (mobile id, account id)
  using LoginFinishedAction = std::function<void(const std::string& mobileId, const std::string& accountId)>;

  GlobalSDKAdapter() = delete;

  static inline bool IsInit = false;
  static inline bool IsSDKInitSuccess = false;
  // Local time at which the hot update started; the zero time point until then.
  static inline std::chrono::system_clock::time_point gameStartTime{};
  static inline int32_t hotUpdateVer = 1;
  static inline Action LinkSuccessCB;  // for the game; the launcher never sets or calls it
  static inline std::string Region;    // for the game
  static inline std::function<void(const NimboNS::SurveyInfo&)> questionOpen;
  static inline Action questionClose;
  static inline bool isHotUpdate = false;  // for the game

  // ---- start-up, login and account ----
  // Registers the SDK's UI listener, then shows the guide page; "GuidAgree" starts InitSDK(failAct).
  static void ProcessInSplashScreenStart(Action failAct);
  static void InitSDK(Action failAct);
  static void RetrySDKInit(Action successCallback, Action failCallback);
  // Completion arrives through the UI events "LoginSuccess", "AddictionNormal", "Addiction", "Error".
  static void Login(LoginFinishedAction finishedCallback, Action finishCbFromGame, StringAction failedCallback);
  // failedCallback receives the error's domainMessage.
  static void Logout(StringAction successCallback, StringAction failedCallback);
  // Only logoutCallback is used: it runs when the SDK's UI reports "Logout".
  static void ShowAccountCenter(Action succesCallback, Action deleteSuccesCallback, StringAction switchSuccessCallback,
                                StringAction userVerifyCallback, Action logoutCallback);
  static void ShowDeleteAccountView(Action successAction);

  // ---- analytics ----
  static void LogCustomEvent(const std::string& eventName, const NimboNS::JsonMap& eventArgs);
  // The same; a large payload (the whole configuration) is handed on without a copy.
  static void LogCustomEvent(const std::string& eventName, NimboNS::JsonMap&& eventArgs);
  // The arguments already written as JSON: an event that carries megabytes is written once.
  static void LogCustomEventJson(const std::string& eventName, NimboNS::JsonMapText eventArgs);

  // ---- identity ("" when the SDK gives nothing) ----
  static std::string GetPUID();
  static std::string GetCgi();
  static std::string GetPn();        // the application's package identifier
  static std::string GetOs();        // "android"
  static std::string GetPlatform();  // "android"
  static std::string GetPnVersion();
  static std::string GetAppDistributor();

  // ---- application services ----
  static void SetTargetFrameRate(int32_t value);
  static void QuitGame();
  static void TriggerGC();
  static void OpenWebUI();
  static void VuskRestartMiniProgram();

  // ---- service relays ----
  static void LaunchCustomer();
  static void SetCustomerUnreadMessageListener(NimboNS::IntMapCallback unreadMessageDataParams);
  static bool OpenJoinQQChatGroup();
  static void SetATTDataUpdateListener(NimboNS::JsonMapCallback listener);
  static void StartAttribute(bool value);
  // Questionnaire start and end reach questionOpen and questionClose.
  static void SetOnQuestionnaireListener();
  static void QuestionnaireStart(const NimboNS::SurveyInfo& surveyInfo);

  // Tests: every field back to its start value.
  static void ResetForTesting();

 private:
  friend class GlobalSDKAdapterTestPeer;

  static void OnUIEvent(const std::string& type, const Action& failAct);
  static void LoginSuc();
  // Completes a login only once the SDK has confirmed the session token.
  static void OverseasLoginSuc();
  // Retries any error but 1003 until 11 attempts have failed.
  static void VerifySessionToken(const NimboNS::NString& token, Action success, Action failed);
  static void LogOutSuc();
  static void RealNameViewSuc();
  static std::string MobileIdOf(const NimboNS::NimboSdkAccessToken& token);

  static inline int32_t sessionTokenRetry = 0;
  static inline LoginFinishedAction finishedLoginCallback;
  static inline Action finishCbFromGameCallback;
  static inline StringAction failedLoginCallback;
  static inline StringAction finishedLogoutCallback;
  static inline Action logoutSucCallback;
};

}  // namespace Framework::Adapter::GlobalSDK
