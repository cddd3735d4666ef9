#pragma once
// The game's code loader: fetches the eight supplementary libraries and "HotUpdate.dll" (from the
// data folder's "HotUpdateDlls" when present there, else from the package), hands them to the
// code runtime, supplementary ones first, then calls its completion action.
//
// Code from the data folder arrived over the network: it is loaded only when the installed
// configuration lists it under "HotUpdateDlls" with the MD5 it has now. With a signing key in the
// settings ("codeSigningPublicKey", PEM), every code file also needs a valid "<name>.sig".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ferry/launch/hot_update_config.h"
#include "ferry/launch/singleton.h"
#include "ferry/net/retry_backoff.h"
#include "ferry/platform/frame_task.h"

namespace Framework::Inner {

class HotUpdate : public Singleton<HotUpdate> {
 public:
  // From the settings ("aotMetaAssemblyNames", eight names ending ".dll") or the built-in list.
  static const std::vector<std::string>& AOTMetaAssemblyNames();

  // Between fetching and loading: accepted runs once every file is fetched and allowed to run,
  // and its task ends before any is loaded (the caller makes the new configuration the installed
  // one there); refused runs instead when a file may not run, with the file and the reason;
  // failed runs when a file cannot be fetched or the game's code does not load, with the cause.
  // All optional; main thread.
  struct CodeGate {
    std::function<ferry::platform::FrameTask()> accepted;
    std::function<void(const std::string& refusal)> refused;
    std::function<void(const std::string& failure)> failed;
  };

  bool IsInit() const { return isInit_; }
  void Init(bool isOverwrite, std::function<void()> initCompleteAction, CodeGate gate = {});
  ferry::platform::FrameTask Init_IE();

  static std::string GetWebRequestPath(const std::string& assetName);
  static std::string GetAllPlatformStreamingAssetsRequestPath();

  // The configuration that describes what is installed in the data folder; read from the data
  // folder's "HotUpdateConfig.json" when not given.
  void SetInstalledConfig(HotUpdateConfig config) { installedConfig_ = std::move(config); }
  const HotUpdateConfig* installedConfig() const { return installedConfig_ ? &*installedConfig_ : nullptr; }

  std::function<void()> initCompleteAction;

 private:
  // Empty when the bytes of name, fetched from url, may run; otherwise why not.
  ferry::platform::FrameTask CheckCode(const std::string& name, const std::string& url,
                                       const std::vector<uint8_t>& bytes, std::string& refusal);

  bool isInit_ = false;
  CodeGate gate_;
  // Fetches that failed in a row: another Init waits before it asks again.
  RetryBackoff fetchBackoff_;
  std::optional<HotUpdateConfig> installedConfig_;
};

}  // namespace Framework::Inner
