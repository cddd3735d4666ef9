/*
 * Runs the start of a launch as a chain of frame tasks: wait until the SDK is up, take the data
 * folder's lock, then await the download handler's update. The tasks meet their callbacks in two
 * flags. isSDKInitSuccess_ is set by the SDK's success callback and polled by WaitSDKInit_IE;
 * quitWaiting_ is set by the busy dialog and read by both tasks. The lock belongs to the entry,
 * not to the task that took it, so it stays held through the update until ReleaseDataFolder.
 */
#include "ferry/launch/game_entry.h"

#include <chrono>
#include <memory>
#include <string>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

void GameEntry::Start() {
  if (!IsTheInstance()) return;
  // A handler given through SetDownloadHandler beforehand is kept.
  if (!curDownloadHandler_) curDownloadHandler_ = std::make_unique<AppHotUpdateDownloadHandler>();
  StartCoroutine(WaitSDKInit_IE());
}

FrameTask GameEntry::WaitSDKInit_IE() {
  if (GlobalSDKAdapter::IsSDKInitSuccess) {
    isSDKInitSuccess_ = true;
  } else {
    // Cleared before the retry is asked for, so that a success reported during that call is not
    // overwritten.
    isSDKInitSuccess_ = false;
    RetryInitSDK();
  }
  while (!isSDKInitSuccess_) co_await NextFrame();
  if (HotUpdateForm* form = HotUpdateForm::Instance()) form->SetPuid(GlobalSDKAdapter::GetPUID());
  GlobalSDKAdapter::gameStartTime = std::chrono::system_clock::now();
  GlobalSDKAdapter::LogCustomEvent("gameStart", {});
  GlobalSDKAdapter::LogCustomEvent("hotpatch_start", {});
  FrameTask taking = TakeDataFolder_IE();
  co_await taking;
  // TakeDataFolder_IE also ends when the player quits, and then without the lock; its end alone
  // does not allow the update.
  if (quitWaiting_) co_return;
  co_await curDownloadHandler_->StartHotUpdate();
}

namespace {

constexpr const char* kAnotherInstanceText =
    "另一个游戏进程正在更新游戏资源，请等待它完成。\n"
    "Another instance of the game is updating its files; waiting for it to finish.";

}  // namespace

FrameTask GameEntry::TakeDataFolder_IE() {
  if (!dataFolderLock_) dataFolderLock_ = std::make_unique<FolderLock>(DataPath(UpdateLockFileName));
  std::string why;
  FolderLock::Attempt attempt = dataFolderLock_->TryTake(&why);
  if (attempt == FolderLock::Attempt::HeldElsewhere) {
    Log::Info("[GameEntry]: another launcher is updating the data folder; waiting for it to finish");
    if (HotUpdateForm* form = HotUpdateForm::Instance()) form->SetHint(kAnotherInstanceText, false);
    // Before the localisation is loaded the dialog shows these texts as they are. Wait closes it;
    // the wait goes on, on the progress screen.
    auto open = std::make_shared<bool>(true);
    // Tested again when a button is pressed, as the entry may be gone by then.
    Ref<GameEntry> self(this);
    PopoutHintForm::Instance()->ShowAs(
        kDialogDataFolderBusy, kAnotherInstanceText, "等待 / Wait", "退出 / Quit", [open] { *open = false; },
        [open, self] {
          *open = false;
          if (self) self->quitWaiting_ = true;
          Log::Info("[GameEntry]: the player quit rather than wait for the other launcher");
          Application::Quit(kExitDataFolderBusy);
        },
        true);
    // quitWaiting_ is tested first, so that a launcher on its way out does not take the folder
    // after all.
    while (!quitWaiting_ && (attempt = dataFolderLock_->TryTake(&why)) == FolderLock::Attempt::HeldElsewhere)
      co_await NextFrame();
    if (quitWaiting_) co_return;
    // Still true only when neither button was pressed; otherwise the dialog has had its answer.
    if (*open) PopoutHintForm::Instance()->gameObject()->SetActive(false);
    if (attempt == FolderLock::Attempt::Taken)
      Log::Info("[GameEntry]: the other launcher has let the data folder go; going on with what it left");
  }
  // A folder that cannot be locked at all (a file system without locks) still gets its update.
  if (attempt == FolderLock::Attempt::Failed) Log::Warning("[GameEntry]: updating without the data folder's lock: " + why);
}

void GameEntry::ReleaseDataFolder() {
  if (dataFolderLock_) dataFolderLock_->Release();
}

// The dialog's first button calls this method again, so each failure leads to another attempt or
// to a quit, while WaitSDKInit_IE goes on polling the flag.
void GameEntry::RetryInitSDK() {
  Ref<GameEntry> self(this);
  GlobalSDKAdapter::RetrySDKInit(
      [self] {
        if (self) self->isSDKInitSuccess_ = true;
      },
      [self] {
        if (!self) return;
        PopoutHintForm::Instance()->ShowAs(
            kDialogSdkInitFailed, "网络连接失败，请确保网络畅通", "重试", "退出",
            [self] {
              if (self) self->RetryInitSDK();
            },
            [] { Application::Quit(0); }, true);
      });
}

}  // namespace Framework::Inner
