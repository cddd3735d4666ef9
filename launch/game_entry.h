#pragma once
// The launcher entry of the "Load" scene: waits for the SDK (retrying through the hint dialog),
// shows the player's id, logs the start events and runs the hot update. It owns the hot update's
// long-running frame tasks and survives into the game's scenes.

#include <memory>

#include "ferry/launch/hot_update_download_handler.h"
#include "ferry/launch/singleton.h"

namespace Framework::Inner {

class GameEntry : public Singleton<GameEntry> {
 public:
  static constexpr const char* HotUpdateConfgFileName = "HotUpdateConfig.json";
  static constexpr const char* LoaclizationFileName = "Localization/";

  void RetryInitSDK();
  ferry::platform::FrameTask WaitSDKInit_IE();

  HotUpdateDownloadHandler* curDownloadHandler() const { return curDownloadHandler_.get(); }
  // Tests and hosts may supply the handler before the scene starts.
  void SetDownloadHandler(std::unique_ptr<HotUpdateDownloadHandler> handler) { curDownloadHandler_ = std::move(handler); }
  bool isSDKInitSuccess() const { return isSDKInitSuccess_; }

 protected:
  void Start() override;

 private:
  bool isSDKInitSuccess_ = false;
  std::unique_ptr<HotUpdateDownloadHandler> curDownloadHandler_;
};

}  // namespace Framework::Inner
