#pragma once
// The launcher entry of the "Load" scene: waits for the SDK (retrying through the hint dialog),
// shows the player's id, logs the start events and runs the hot update. It owns the hot update's
// long-running frame tasks and survives into the game's scenes.
//
// One launcher at a time updates a data folder: the update runs while this one holds the folder's
// lock (FolderLock on UpdateLockFileName), from before the local copy is read until the list of
// installed folders is written. A launcher that finds the lock held says that another instance is
// updating and waits for it, then goes on with what that one left; or the player quits.

#include <memory>

#include "ferry/launch/hot_update_download_handler.h"
#include "ferry/launch/singleton.h"
#include "ferry/platform/folder_lock.h"

namespace Framework::Inner {

class GameEntry : public Singleton<GameEntry> {
 public:
  static constexpr const char* HotUpdateConfgFileName = "HotUpdateConfig.json";
  static constexpr const char* LoaclizationFileName = "Localization/";
  static constexpr const char* UpdateLockFileName = "Update.lock";
  // Exit status when the player quits rather than wait for another launcher's update.
  static constexpr int kExitDataFolderBusy = 5;

  void RetryInitSDK();
  ferry::platform::FrameTask WaitSDKInit_IE();
  // Ends once this launcher holds the data folder's lock (or the folder cannot be locked at all,
  // which is logged), polling a frame at a time while another holder has it.
  ferry::platform::FrameTask TakeDataFolder_IE();
  // The update has written its last file: another launcher may have the folder.
  void ReleaseDataFolder();

  HotUpdateDownloadHandler* curDownloadHandler() const { return curDownloadHandler_.get(); }
  // Tests and hosts may supply the handler before the scene starts.
  void SetDownloadHandler(std::unique_ptr<HotUpdateDownloadHandler> handler) { curDownloadHandler_ = std::move(handler); }
  bool isSDKInitSuccess() const { return isSDKInitSuccess_; }

 protected:
  void Start() override;

 private:
  bool isSDKInitSuccess_ = false;
  bool quitWaiting_ = false;  // the player would not wait for the other launcher
  std::unique_ptr<ferry::platform::FolderLock> dataFolderLock_;
  std::unique_ptr<HotUpdateDownloadHandler> curDownloadHandler_;
};

}  // namespace Framework::Inner
