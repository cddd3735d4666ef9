/*
 * Gets the SDK up, then hands over to the hot update. Start launches one coroutine that polls
 * isSDKInitSuccess_ each frame; the callbacks of RetryInitSDK set that flag, or show a dialog
 * whose first button calls RetryInitSDK again.
 */
#include "ferry/launch/game_entry.h"

#include <chrono>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/platform/application.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

void GameEntry::Start() {
  if (!IsTheInstance()) return;
  // A handler supplied earlier through SetDownloadHandler is kept.
  if (!curDownloadHandler_) curDownloadHandler_ = std::make_unique<AppHotUpdateDownloadHandler>();
  StartCoroutine(WaitSDKInit_IE());
}

FrameTask GameEntry::WaitSDKInit_IE() {
  if (GlobalSDKAdapter::IsSDKInitSuccess) {
    isSDKInitSuccess_ = true;
  } else {
    isSDKInitSuccess_ = false;
    RetryInitSDK();
  }
  while (!isSDKInitSuccess_) co_await NextFrame();
  if (HotUpdateForm* form = HotUpdateForm::Instance(); form && form->puidText)
    form->puidText->text = GlobalSDKAdapter::GetPUID();
  GlobalSDKAdapter::gameStartTime = std::chrono::system_clock::now();
  GlobalSDKAdapter::LogCustomEvent("gameStart", {});
  GlobalSDKAdapter::LogCustomEvent("hotpatch_start", {});
  co_await curDownloadHandler_->StartHotUpdate();
}

void GameEntry::RetryInitSDK() {
  // The callbacks may run frames later, so each tests self before touching the entry.
  Ref<GameEntry> self(this);
  GlobalSDKAdapter::RetrySDKInit(
      [self] {
        if (self) self->isSDKInitSuccess_ = true;
      },
      [self] {
        if (!self) return;
        PopoutHintForm::Instance()->Show(
            "网络连接失败，请确保网络畅通", "重试", "退出",
            [self] {
              if (self) self->RetryInitSDK();
            },
            [] { Application::Quit(0); }, true);
      });
}

}  // namespace Framework::Inner
