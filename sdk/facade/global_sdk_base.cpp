/*
 * Supplies the default behaviour a derived platform adapter inherits. Some operations throw
 * NotImplementedError until overridden; others log, return a simple value or do nothing. Log lines
 * take their prefix from LogFlag, which OnInit sets to the type name, so an earlier line still
 * carries "GlobalSDKBase". A loaded font enters through OnSetLoadedFont, which stores it and tells
 * the subscribers, and leaves through UnloadFont.
 */
#include "ferry/sdk/facade/global_sdk_base.h"

#include "ferry/platform/application.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"

namespace Framework::Adapter::GlobalSDK {
namespace {

namespace Log = ferry::platform::Log;

// [[noreturn]] lets the string-returning defaults below end without a return statement. Login, for
// example, throws "GlobalSDKBase.Login is not implemented".
[[noreturn]] void NotImplemented(const char* operation) {
  throw NotImplementedError(std::string("GlobalSDKBase.") + operation + " is not implemented");
}

}  // namespace

std::string GlobalSDKBase::GetPlatform() { NotImplemented("GetPlatform"); }
std::string GlobalSDKBase::GetPnVersion() { NotImplemented("GetPnVersion"); }
std::string GlobalSDKBase::GetAppDistributor() { NotImplemented("GetAppDistributor"); }
// Drops the event silently, so an adapter without analytics can still be asked to log.
void GlobalSDKBase::LogCustomEvent(const std::string&, const NimboNS::JsonMap&) {}
void GlobalSDKBase::Login(std::function<void(const std::string&, const std::string&)>, Action, StringAction) {
  NotImplemented("Login");
}
void GlobalSDKBase::Logout(StringAction, StringAction) { NotImplemented("Logout"); }
void GlobalSDKBase::ExitMiniProgram(StringAction, StringAction) { NotImplemented("ExitMiniProgram"); }
void GlobalSDKBase::ShowDeleteAccountView(Action) { NotImplemented("ShowDeleteAccountView"); }
void GlobalSDKBase::SetCustomerUnreadMessageListener(NimboNS::IntMapCallback) {}
void GlobalSDKBase::ShowAccountCenter() { NotImplemented("ShowAccountCenter"); }
void GlobalSDKBase::LaunchCustomer() { Log::Info(LogFlag + " LaunchCustomer"); }
std::string GlobalSDKBase::GetPn() { NotImplemented("GetPn"); }

void GlobalSDKBase::OnInit() {
  // Set before the message below, which LogFlagMsg prefixes with it.
  LogFlag = TypeName();
  std::string self = gameObject() ? gameObject()->name() + " (" + TypeName() + ")" : TypeName();
  LogFlagMsg(" OnInit @" + self);
}

std::string GlobalSDKBase::GetMobile() { return ""; }
void GlobalSDKBase::OpenWebUI() { NotImplemented("OpenWebUI"); }
// Calls neither callback, so a caller waiting for an outcome needs an override.
void GlobalSDKBase::InitSDK(Action, StringAction) { LogFlagMsg("InitSDK"); }
void GlobalSDKBase::LogPlayerInfo(const std::string&, const std::string&, int32_t, const std::string&,
                                  const std::string&) {
  NotImplemented("LogPlayerInfo");
}
std::string GlobalSDKBase::EnvPlatform() { return EnvPlatform_Unknow; }

float GlobalSDKBase::GetUITopOffset() {
  auto safe = ferry::platform::Application::safeArea();
  // Safe-area y counts up from the bottom edge: height 2400, safe.y 60 and safe.height 2220 leave
  // 120 at the top.
  return static_cast<float>(ferry::platform::Application::screenHeight()) - safe.height - safe.y;
}

float GlobalSDKBase::GetUIBottomOffset() { return ferry::platform::Application::safeArea().y; }

void GlobalSDKBase::LoadFont() { Log::Info(LogFlag + " LoadFont"); }
// Raises no event; subscribers are not told that the font is gone.
void GlobalSDKBase::UnloadFont() { loadedFont_.reset(); }

void GlobalSDKBase::LogFlagMsg(const std::string& msg) const { Log::Info(LogFlag + " " + msg); }
void GlobalSDKBase::OnEvent_Show() { Event_OnShow.Raise(); }
void GlobalSDKBase::OnEvent_Hide() { Event_OnHide.Raise(); }

void GlobalSDKBase::CallGeneralVuskSDK(const std::string& funcName, const std::string& paramStr, StringAction,
                                       StringAction) {
  LogFlagMsg("CallGeneralVuskSDK " + funcName + " " + paramStr);
}

void GlobalSDKBase::OnSetLoadedFont(std::shared_ptr<Font> font) {
  Log::Info("WebglFont OnSetLoadedFont " + (font ? font->name : std::string()));
  // Stored before the event, so a handler calling loadedFont() already gets the new font. The name
  // is logged first because the move empties the parameter.
  loadedFont_ = std::move(font);
  OnLoadedFontEvent.Raise(loadedFont_);
}

ferry::platform::FrameTask GlobalSDKBase::LoadWebGLFont(std::string, std::string, std::string,
                                                        std::function<void(std::shared_ptr<Font>)>) {
  // The co_await makes this a coroutine; onFontLoaded is never called.
  co_await ferry::platform::NextFrame{};
}

}  // namespace Framework::Adapter::GlobalSDK
