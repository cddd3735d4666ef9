#pragma once
// GlobalSDKBase: the base of per-platform SDK adapter components that the game's code may derive.
// It supplies defaults, logging with a per-class prefix, safe-area offsets and font hooks. The
// launcher itself neither derives from it nor creates one.
//
// Defaults that read "not implemented" throw NotImplementedError: a derived adapter overrides every
// operation it is asked to perform. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "ferry/platform/component.h"
#include "ferry/platform/frame_task.h"
#include "ferry/sdk/records/nimbo_types.h"

namespace Framework::Adapter::GlobalSDK {

class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A loaded font as the adapter hands it on; the engine keeps the glyphs.
struct Font {
  std::string name;
};

// Subscribers by token, since callables cannot be compared.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  int Add(Handler handler) {
    handlers_[next_] = std::move(handler);
    return next_++;
  }
  void Remove(int token) { handlers_.erase(token); }
  bool HasSubscribers() const { return !handlers_.empty(); }
  void Raise(Args... args) const {
    auto copy = handlers_;  // a handler may unsubscribe
    for (auto& [token, h] : copy)
      if (h) h(args...);
  }

 private:
  std::map<int, Handler> handlers_;
  int next_ = 0;
};

class GlobalSDKBase : public ferry::platform::Component {
 public:
  static inline const std::string EnvPlatform_IOS = "IOS";
  static inline const std::string EnvPlatform_Android = "Andorid";
  static inline const std::string EnvPlatform_Unknow = "Unknow ";

  using Action = std::function<void()>;
  using StringAction = std::function<void(const std::string&)>;

  const std::string& SdkType() const { return sdkType_; }
  bool isLoginFail() const { return isLoginFail_; }
  bool isShowLoginPage() const { return isShowLoginPage_; }
  const std::shared_ptr<Font>& loadedFont() const { return loadedFont_; }

  Event<> Event_OnHide;
  Event<> Event_OnShow;
  Event<const std::shared_ptr<Font>&> OnLoadedFontEvent;

  virtual std::string UID() const = 0;

 protected:
  virtual void SetUID(const std::string& uid) = 0;

 public:
  virtual std::string GetPlatform();
  virtual std::string GetPnVersion();
  virtual std::string GetAppDistributor();
  virtual void LogCustomEvent(const std::string& eventName, const NimboNS::JsonMap& eventArgs);
  virtual void Login(std::function<void(const std::string&, const std::string&)> finishedCallback,
                     Action finishCbFromGame, StringAction failedCallback);
  virtual void Logout(StringAction successCallback, StringAction failedCallback);
  virtual void ExitMiniProgram(StringAction successCallback, StringAction failedCallback);
  virtual void ShowDeleteAccountView(Action successAction);
  virtual void SetCustomerUnreadMessageListener(NimboNS::IntMapCallback unreadMessageDataParams);
  virtual void ShowAccountCenter();
  virtual void LaunchCustomer();
  virtual std::string GetPn();
  virtual std::string GetCgi() = 0;
  virtual void OnInit();
  virtual std::string GetPUID() = 0;
  virtual std::string GetMobile();
  virtual void OpenWebUI();
  virtual void InitSDK(Action onSucces, StringAction onFail);
  virtual void LogPlayerInfo(const std::string& characterName, const std::string& characterID,
                             int32_t characterLevel, const std::string& serverName, const std::string& serverID);
  virtual std::string EnvPlatform();
  // Pixels between the top of the screen and the top of the safe area.
  virtual float GetUITopOffset();
  // Pixels between the bottom of the screen and the bottom of the safe area.
  virtual float GetUIBottomOffset();
  virtual void LoadFont();
  virtual void UnloadFont();

 protected:
  GlobalSDKBase() = default;

  void LogFlagMsg(const std::string& msg) const;
  void OnEvent_Show();
  void OnEvent_Hide();
  // Only logs: the general SDK call has no implementation here and calls neither callback.
  void CallGeneralVuskSDK(const std::string& funcName, const std::string& paramStr, StringAction successCb,
                          StringAction failCb);
  void OnSetLoadedFont(std::shared_ptr<Font> font);
  // Waits one frame and ends without loading anything.
  ferry::platform::FrameTask LoadWebGLFont(std::string fontName, std::string fontUrl, std::string fontBundleName,
                                           std::function<void(std::shared_ptr<Font>)> onFontLoaded);

  void SetSdkType(std::string value) { sdkType_ = std::move(value); }
  void SetIsLoginFail(bool value) { isLoginFail_ = value; }
  void SetIsShowLoginPage(bool value) { isShowLoginPage_ = value; }

  std::string LogFlag = "GlobalSDKBase";

 private:
  std::string sdkType_;
  bool isLoginFail_ = false;
  bool isShowLoginPage_ = false;
  std::shared_ptr<Font> loadedFont_;
};

}  // namespace Framework::Adapter::GlobalSDK
