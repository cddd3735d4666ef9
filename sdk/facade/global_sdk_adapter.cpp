/*
 * Turns the game's SDK requests into guarded calls on the process's one bridge, and the bridge's
 * answers back into callbacks and static flags. ProcessInSplashScreenStart has to come first,
 * because it installs the listener whose events OnUIEvent routes to init, login, logout and quit.
 * The callbacks given to Login and ShowAccountCenter wait in static slots for such an event, so a
 * second request replaces those of the first. When a bridge call throws, the wrapper logs it and
 * returns an empty value without running a failure callback.
 */
#include "ferry/sdk/facade/global_sdk_adapter.h"

#include <exception>
#include <type_traits>

#include "ferry/platform/application.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"

namespace Framework::Adapter::GlobalSDK {
namespace {

namespace Log = ferry::platform::Log;
using NimboNS::NimboSdk;
using NimboNS::NimboSDKError;

// Runs one bridge call; a bridge failure becomes a log line and the empty result. quiet keeps the
// failure's text out of the log for calls that carry the session token.
template <class Fn>
auto Bridge(const char* operation, Fn&& fn, bool quiet = false) -> decltype(fn(NimboSdk::getInstance())) {
  using R = decltype(fn(NimboSdk::getInstance()));
  // getInstance() is called inside the try because the first call builds the bridge, and a failure
  // there has to be caught as well.
  try {
    return fn(NimboSdk::getInstance());
  } catch (const std::exception& e) {
    Log::Error(std::string("[GlobalSDKAdapter] ") + operation + " failed" + (quiet ? std::string() : ": " + std::string(e.what())));
  } catch (...) {
    Log::Error(std::string("[GlobalSDKAdapter] ") + operation + " failed");
  }
  // Reached after a caught exception. R{} gives false for bool and an empty optional for an
  // optional, so each non-void result type must be default constructible.
  if constexpr (!std::is_void_v<R>) return R{};
}

// Calls a copy because the callback may replace or clear the very slot it was read from, for
// instance by starting a new login. Without the copy that would destroy the function object while
// it is still running.
template <class Fn, class... Args>
void InvokeIfSet(const Fn& fn, Args&&... args) {
  if (!fn) return;
  auto copy = fn;
  copy(std::forward<Args>(args)...);
}

}  // namespace

// ---- start-up ----

void GlobalSDKAdapter::ProcessInSplashScreenStart(Action failAct) {
  Bridge("ProcessInSplashScreenStart", [&](NimboNS::NimboBase& sdk) {
    // The listener goes in before the page is shown, so an event sent during showGuidPageView()
    // already finds it. It outlives this call, hence failAct is captured by value.
    sdk.setUIListener([failAct](const std::string& type) { OnUIEvent(type, failAct); });
    sdk.showGuidPageView();
  });
}

// Event names are compared exactly, and an unknown one is ignored without a log line. The slots
// are read when the event arrives, so the latest registered callbacks are the ones that run.
void GlobalSDKAdapter::OnUIEvent(const std::string& type, const Action& failAct) {
  if (type == "GuidAgree") {
    Log::Info("[NimboSDK]:引导页点击同意");
    InitSDK(failAct);
  } else if (type == "LoginSuccess") {
    Log::Info("[NimboSDK]:登录成功");
    LoginSuc();
  } else if (type == "Logout") {
    Log::Info("[NimboSDK]:登出");
    LogOutSuc();
  } else if (type == "AddictionNormal") {
    Log::Info("[NimboSDK]:防成谜在游戏时间内");
    RealNameViewSuc();
  } else if (type == "Addiction") {
    Log::Info("[NimboSDK]:防成谜不在游戏时间内");
    Log::Info("callRealNameUI failed");
    ferry::platform::Application::Quit();
  } else if (type == "LinkSuccessful") {
    Log::Info("[NimboSDK]:绑定账号成功:");
  } else if (type == "Error") {
    Log::Info("[NimboSDK]:失败");
    InvokeIfSet(failedLoginCallback, std::string("Error"));
  }
}

void GlobalSDKAdapter::InitSDK(Action failAct) {
  Log::Info("[GlobalSDKAdapter] InitSDK");
  Bridge("InitSDK", [&](NimboNS::NimboBase& sdk) {
    sdk.init(
        [](const NimboNS::InitSuccessResult&) {
          // IsInit says that the attempt has ended, IsSDKInitSuccess how it ended: success gives
          // true and true, failure true and false. Both are set before failAct runs, so that
          // callback can already read them.
          IsInit = true;
          IsSDKInitSuccess = true;
          Log::Info("[NimboSDK]: nimbo sdk init success.");
        },
        [failAct](const NimboSDKError& error) {
          IsInit = true;
          IsSDKInitSuccess = false;
          InvokeIfSet(failAct);
          Log::Info("[NimboSDK]: nimbo sdk init fail. : " + error.ToString());
        });
  });
}

void GlobalSDKAdapter::RetrySDKInit(Action successCallback, Action failCallback) {
  Log::Info("[GlobalSDKAdapter]: retry init sdk.");
  Bridge("RetrySDKInit", [&](NimboNS::NimboBase& sdk) {
    // Leaves IsInit alone and updates just the outcome flag, again ahead of the callback.
    sdk.init(
        [successCallback](const NimboNS::InitSuccessResult&) {
          IsSDKInitSuccess = true;
          InvokeIfSet(successCallback);
          Log::Info("[NimbSDK]: nimbo sdk init success.");
        },
        [failCallback](const NimboSDKError& error) {
          IsSDKInitSuccess = false;
          InvokeIfSet(failCallback);
          Log::Info("[NimbSDK]: nimbo sdk init fail. : " + error.ToString());
        });
  });
}

// ---- login ----

void GlobalSDKAdapter::Login(LoginFinishedAction finishedCallback, Action finishCbFromGame,
                             StringAction failedCallback) {
  // Stored before the view opens, since the result comes back as a "LoginSuccess" or "Error" UI
  // event and not through this call.
  finishedLoginCallback = std::move(finishedCallback);
  finishCbFromGameCallback = std::move(finishCbFromGame);
  failedLoginCallback = std::move(failedCallback);
  Bridge("Login", [](NimboNS::NimboBase& sdk) { sdk.showLoginView(); });
}

std::string GlobalSDKAdapter::MobileIdOf(const NimboNS::NimboSdkAccessToken& token) {
  // Stays empty when no MOBILE account is linked. With MOBILE accounts "a" and then "b" the result
  // is "b".
  std::string mobileId;
  for (const auto& account : token.linkedAccount.accounts)
    if (account.accountType == NimboNS::AccountType::MOBILE) mobileId = account.id;  // the last one wins
  return mobileId;
}

void GlobalSDKAdapter::LoginSuc() {
  Log::Info("login suc callback");
  auto token = Bridge("currentAccessToken", [](NimboNS::NimboBase& sdk) { return sdk.currentAccessToken(); }, true);
  if (token) {
    std::string mobileId = MobileIdOf(*token);
    Log::Info("登录成功" + token->ToString());  // the type name only: no field of the token is logged
    if (finishedLoginCallback) InvokeIfSet(finishedLoginCallback, mobileId, token->accountID);
    else Log::Warning("[GlobalSDKAdapter] login finished before Login registered its callback");
  }
  RealNameViewSuc();
}

void GlobalSDKAdapter::OverseasLoginSuc() {
  auto token = Bridge("currentAccessToken", [](NimboNS::NimboBase& sdk) { return sdk.currentAccessToken(); }, true);
  if (!token) return;
  // The success callback captures its own copy of the token, because the answer may come after
  // this method has returned.
  NimboNS::NimboSdkAccessToken t = *token;
  VerifySessionToken(
      t.sessionToken,
      [t] {
        std::string mobileId = MobileIdOf(t);
        Log::Info("登录成功" + t.ToString());
        // The counter is static and shared by all verifications, so both outcomes reset it to give
        // the next login its full number of retries.
        sessionTokenRetry = 0;
        if (finishedLoginCallback) InvokeIfSet(finishedLoginCallback, mobileId, t.accountID);
        else Log::Warning("[GlobalSDKAdapter] login finished before Login registered its callback");
        InvokeIfSet(finishCbFromGameCallback);
      },
      [] {
        sessionTokenRetry = 0;
        InvokeIfSet(failedLoginCallback, std::string("SessionToken校验失败"));
      });
}

void GlobalSDKAdapter::VerifySessionToken(const NimboNS::NString& token, Action success, Action failed) {
  Bridge(
      "VerifySessionToken",
      [&](NimboNS::NimboBase& sdk) {
        sdk.verifySessionToken(
            token,
            [success](const NimboNS::VerifySuccessResult&) {
              Log::Info("[GlobalSDKAdapter] SessionToken校验成功");
              InvokeIfSet(success);
            },
            [token, success, failed](const NimboSDKError& error) {
              Log::Info("校验失败:" + std::to_string(error.domainCode));
              // Code 1003 is final and fails at once. For other codes the counter allows ten
              // retries: the first failure reads 0 and tries again, the tenth reads 9 and tries
              // again, the eleventh reads 10 and falls through to failed. That makes up to eleven
              // requests when the counter starts at 0. Each retry is sent straight from the error
              // callback, with no delay.
              if (error.domainCode != 1003) {
                int32_t n = sessionTokenRetry;
                sessionTokenRetry = n + 1;
                if (n < 10) {
                  VerifySessionToken(token, success, failed);
                  return;
                }
                Log::Error("重试次数已达上限，重新登陆");
              }
              InvokeIfSet(failed);
            });
      },
      /*quiet=*/true);
}

void GlobalSDKAdapter::LogOutSuc() { InvokeIfSet(logoutSucCallback); }

void GlobalSDKAdapter::RealNameViewSuc() {
  Log::Info("callRealNameUI success");
  InvokeIfSet(finishCbFromGameCallback);
}

void GlobalSDKAdapter::Logout(StringAction successCallback, StringAction failedCallback) {
  finishedLogoutCallback = successCallback;
  Bridge("Logout", [&](NimboNS::NimboBase& sdk) {
    // An error without a message still reaches the callback, with "" as its text.
    sdk.logout(successCallback, [failedCallback](const NimboSDKError& error) {
      InvokeIfSet(failedCallback, error.domainMessage.value_or(""));
    });
  });
}

void GlobalSDKAdapter::ShowAccountCenter(Action, Action, StringAction, StringAction, Action logoutCallback) {
  // Runs when a "Logout" UI event reaches LogOutSuc; the callbacks given to Logout() travel with
  // that request instead.
  logoutSucCallback = std::move(logoutCallback);
  Bridge("ShowAccountCenter", [](NimboNS::NimboBase& sdk) { sdk.showAccountCenter(); });
}

void GlobalSDKAdapter::ShowDeleteAccountView(Action successAction) {
  Bridge("ShowDeleteAccountView", [&](NimboNS::NimboBase& sdk) { sdk.showDeleteAccountView(successAction); });
}

// ---- analytics and identity ----

void GlobalSDKAdapter::LogCustomEvent(const std::string& eventName, const NimboNS::JsonMap& eventArgs) {
  // The bridge takes an optional, and building one from a const map copies the whole map. Pass an
  // rvalue to reach the next overload, which moves it.
  Bridge("LogCustomEvent", [&](NimboNS::NimboBase& sdk) { sdk.logCustomEvent(eventName, eventArgs); });
}

void GlobalSDKAdapter::LogCustomEvent(const std::string& eventName, NimboNS::JsonMap&& eventArgs) {
  Bridge("LogCustomEvent", [&](NimboNS::NimboBase& sdk) {
    // Calling through the NimboAndroid type lets overload resolution use that class's own
    // declarations. One branch runs, so the map is moved once and the caller's map must not be
    // read afterwards.
    if (auto* android = dynamic_cast<NimboNS::NimboAndroid*>(&sdk)) {
      android->logCustomEvent(eventName, std::optional<NimboNS::JsonMap>(std::move(eventArgs)));
    } else {
      // Into the optional without a copy: the arguments may carry megabytes.
      sdk.logCustomEvent(eventName, std::optional<NimboNS::JsonMap>(std::move(eventArgs)));
    }
  });
}

void GlobalSDKAdapter::LogCustomEventJson(const std::string& eventName, NimboNS::JsonMapText eventArgs) {
  Bridge("LogCustomEvent", [&](NimboNS::NimboBase& sdk) { sdk.logCustomEventJson(eventName, std::move(eventArgs)); });
}

std::string GlobalSDKAdapter::GetPUID() {
  // value_or covers two cases: the bridge has no text to give, or the call threw and Bridge
  // returned an empty NString.
  return Bridge("GetPUID", [](NimboNS::NimboBase& sdk) { return sdk.getPuid(); }).value_or("");
}
std::string GlobalSDKAdapter::GetCgi() {
  return Bridge("GetCgi", [](NimboNS::NimboBase& sdk) { return sdk.getCgi(); }).value_or("");
}
std::string GlobalSDKAdapter::GetPn() { return ferry::platform::Application::identifier(); }
// Fixed text that does not depend on the bridge, so it reads "android" with NimboWebGL too.
std::string GlobalSDKAdapter::GetOs() { return "android"; }
std::string GlobalSDKAdapter::GetPlatform() { return "android"; }
std::string GlobalSDKAdapter::GetPnVersion() {
  return Bridge("GetPnVersion", [](NimboNS::NimboBase& sdk) { return sdk.getPackageVersionCode(); }).value_or("");
}
std::string GlobalSDKAdapter::GetAppDistributor() {
  return Bridge("GetAppDistributor", [](NimboNS::NimboBase& sdk) { return sdk.getAppDistributor(); }).value_or("");
}

// ---- application services ----

void GlobalSDKAdapter::SetTargetFrameRate(int32_t value) { ferry::platform::Engine::Get().SetTargetFrameRate(value); }
void GlobalSDKAdapter::QuitGame() { ferry::platform::Application::Quit(); }
void GlobalSDKAdapter::TriggerGC() {}  // native code has no collector; kept for the game's callers
void GlobalSDKAdapter::OpenWebUI() {}
void GlobalSDKAdapter::VuskRestartMiniProgram() {}

// ---- service relays ----

void GlobalSDKAdapter::LaunchCustomer() {
  Bridge("LaunchCustomer", [](NimboNS::NimboBase& sdk) { sdk.launchCustomer(); });
}

void GlobalSDKAdapter::SetCustomerUnreadMessageListener(NimboNS::IntMapCallback unreadMessageDataParams) {
  Bridge("SetCustomerUnreadMessageListener",
         [&](NimboNS::NimboBase& sdk) { sdk.setCustomerUnreadMessageListener(unreadMessageDataParams); });
}

bool GlobalSDKAdapter::OpenJoinQQChatGroup() {
  return Bridge("OpenJoinQQChatGroup", [](NimboNS::NimboBase& sdk) { return sdk.openJoinChatGroup(); });
}

void GlobalSDKAdapter::SetATTDataUpdateListener(NimboNS::JsonMapCallback listener) {
  Bridge("SetATTDataUpdateListener", [&](NimboNS::NimboBase& sdk) { sdk.setATTDataUpdatedListener(listener); });
}

void GlobalSDKAdapter::StartAttribute(bool value) {
  Bridge("StartAttribute", [&](NimboNS::NimboBase& sdk) { sdk.startAttribute(value); });
}

void GlobalSDKAdapter::SetOnQuestionnaireListener() {
  Bridge("SetOnQuestionnaireListener", [](NimboNS::NimboBase& sdk) {
    // The lambdas read questionOpen and questionClose when an event arrives, so the game may set
    // or replace them after this registration.
    sdk.setOnQuestionnaireListener([](const NimboNS::SurveyInfo& info) { QuestionnaireStart(info); },
                                   [] {
                                     Log::Info("sdk收到调查问卷结束");
                                     InvokeIfSet(questionClose);
                                   });
    Log::Info("设置问卷监听");
  });
}

void GlobalSDKAdapter::QuestionnaireStart(const NimboNS::SurveyInfo& surveyInfo) {
  Log::Info("sdk收到问卷开始:" + ferry::platform::ToJson(surveyInfo));
  InvokeIfSet(questionOpen, surveyInfo);
}

// Resets this class's static state alone. Listeners already handed to the bridge stay there, and
// the bridge itself is dropped by NimboSdk::ResetForTesting().
void GlobalSDKAdapter::ResetForTesting() {
  IsInit = false;
  IsSDKInitSuccess = false;
  gameStartTime = {};
  hotUpdateVer = 1;
  LinkSuccessCB = nullptr;
  Region.clear();
  questionOpen = nullptr;
  questionClose = nullptr;
  isHotUpdate = false;
  sessionTokenRetry = 0;
  finishedLoginCallback = nullptr;
  finishCbFromGameCallback = nullptr;
  failedLoginCallback = nullptr;
  finishedLogoutCallback = nullptr;
  logoutSucCallback = nullptr;
}

}  // namespace Framework::Adapter::GlobalSDK
