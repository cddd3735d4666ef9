// The server's copy of the configuration against the local copy: what to fetch, what to drop.

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "launch/app_hot_update_download_handler.h"
#include "launch/game_entry.h"
#include "launch/launch_paths.h"
#include "net/hotpatch/corvel_getting_hot_patch.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/worker_pool.h"
#include "sdk/facade/global_sdk_adapter.h"
#include "ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

void AppHotUpdateDownloadHandler::DownloadHotUpdateConfigLogic(bool isRetry) {
  Log::Info(Format("[GameEntry]: try load server config innerCode : {0}", persistantHotUpdateConfig.GameVerInnerCode));
  CorvelHotPatchNS::CorvelGettingHotPatch::GetHotPatchJson(
      GameEntry::Instance(), false, persistantHotUpdateConfig.GameVerInnerCode,
      [this](const CorvelHotPatchNS::HotPatchResp& res) {
        Log::Info("[GameEntry]: 读取到HotUpdateConfig : " + res.content + " -- " + res.gameVersion);
        Log::Info("[GameEntry]: content -- " + res.content);
        GameEntry::Instance()->StartCoroutine(ReadServerCopy_IE(res.content));
      },
      [this](const CorvelHotPatchNS::ApiError& err) {
        Log::Error("[GameEntry]: 读取的服务器配置表失败!");
        ProcessDownloadConfigFailed();
        GlobalSDKAdapter::LogCustomEvent("failLoadConfig", {{"duration", TickCount()}});
        GlobalSDKAdapter::LogCustomEvent("hotpatch_json_fail", {{"fail_reason", err.msg}});
      },
      isRetry);
}

namespace {
struct ParsedCopy : AsyncOperation {
  bool IsDone() const override { return done.load(); }
  std::atomic<bool> done{false};
  bool ok = false;
  HotUpdateConfig config;
  std::string indented;
  std::string why;  // when not ok
};
}  // namespace

FrameTask AppHotUpdateDownloadHandler::ReadServerCopy_IE(std::string content) {
  // A copy of thousands of files takes longer to read than a frame lasts: it is read on a worker.
  auto parsed = std::make_shared<ParsedCopy>();
  auto read = [parsed, content = std::move(content)] {
    // A copy whose names would reach outside the data folder, or that names a folder twice, is
    // as unusable as one that does not parse.
    parsed->ok = HotUpdateConfig::Read(content, parsed->config, &parsed->why) &&
                 (parsed->why = CheckConfigPaths(parsed->config)).empty();
    if (parsed->ok) parsed->indented = parsed->config.ToIndentedJson();
    parsed->done = true;
  };
  if (!Workers().Submit(read)) read();
  std::shared_ptr<AsyncOperation> parsing = parsed;
  co_await parsing;
  if (!parsed->ok) {
    Log::Error("[GameEntry]: 读取的服务器配置表解析失败!");
    Log::Error("[GameEntry]: server copy refused: " + parsed->why);
    ProcessDownloadConfigFailed();
    co_return;
  }
  serverHotUpdateConfig = std::move(parsed->config);
  serverConfigIndented_ = std::move(parsed->indented);
  TryDownloadHotUpdateIssueFromServer(serverHotUpdateConfig, persistantHotUpdateConfig);
}

void AppHotUpdateDownloadHandler::TryDownloadHotUpdateIssueFromServer(const HotUpdateConfig& serverConfig,
                                                                      const HotUpdateConfig& localConfig) {
  needDeleteAssets.clear();
  downloadingAssets.clear();
  int64_t size = 0;
  CheckAllPossibleUpdateAssets(serverConfig.AllNormalAssets, localConfig.AllNormalAssets, size);
  GlobalSDKAdapter::LogCustomEvent("endLoadConfig", {{"duration", TickCount()}});
  // The content runs to megabytes: it is moved into the event, never copied on this thread.
  NimboNS::JsonMap success;
  success.emplace("content", &serverConfig == &serverHotUpdateConfig && !serverConfigIndented_.empty()
                                 ? std::exchange(serverConfigIndented_, {})
                                 : serverConfig.ToIndentedJson());
  success.emplace("target_game_version", serverConfig.GameVer);
  success.emplace("target_game_version_code", std::to_string(serverConfig.GameVerInnerCode));
  success.emplace("need_update", downloadingAssets.empty() ? "False" : "True");
  success.emplace("game_version", localConfig.GameVer);
  success.emplace("game_version_code", std::to_string(localConfig.GameVerInnerCode));
  GlobalSDKAdapter::LogCustomEvent("hotpatch_json_success", std::move(success));
  for (const auto& entry : needDeleteAssets) TryDeleteOldAsset(entry.AssetName);
  needHotUpdate = !downloadingAssets.empty();
  GlobalSDKAdapter::hotUpdateVer = serverConfig.HotUpdateVersion;
  TryDownloadAllNeedDownloadAssets(size);
}

void AppHotUpdateDownloadHandler::CheckAllPossibleUpdateAssets(const std::vector<AssetHotUpdateData>& allServeAssets,
                                                               const std::vector<AssetHotUpdateData>& allLocalAssets,
                                                               int64_t& needDiskSpaceSize) {
  std::unordered_map<std::string, const AssetHotUpdateData*> byName;
  std::vector<const AssetHotUpdateData*> order;
  for (const auto& s : allServeAssets)
    if (byName.emplace(s.AssetName, &s).second) order.push_back(&s);
  for (const auto& local : allLocalAssets) {
    auto it = byName.find(local.AssetName);
    if (it != byName.end()) {
      CheckPossibleUpdateAsset(*it->second, &local, needDiskSpaceSize);
      byName.erase(it);
    } else {
      needDeleteAssets.push_back(local);
    }
  }
  for (const AssetHotUpdateData* s : order)
    if (byName.count(s->AssetName)) CheckPossibleUpdateAsset(*s, nullptr, needDiskSpaceSize);
}

void AppHotUpdateDownloadHandler::CheckPossibleUpdateAsset(const AssetHotUpdateData& serverUpdateData,
                                                           const AssetHotUpdateData* localUpdateData,
                                                           int64_t& needDiskSpaceSize) {
  std::string message;
  if (localUpdateData) {
    Log::Info("资源名：" + localUpdateData->AssetName + ", 本地版本码：" + localUpdateData->AssetVer +
              " 服务器版本码：" + serverUpdateData.AssetVer);
    if (localUpdateData->AssetVer == serverUpdateData.AssetVer) {
      Log::Info("[GameEntry]: 当前资源" + localUpdateData->AssetName + "与服务器版本相同，无需更新！");
      return;
    }
    message = "[GameEntry]: 当前资源" + serverUpdateData.AssetName + "本地版本与服务器(" + serverUpdateData.AssetVer +
              ")版本不一致，下载该资源！";
  } else {
    message = "本地不存在该资源：" + serverUpdateData.AssetName;
  }
  Log::Info(message);
  downloadingAssets.push_back(serverUpdateData);
  // Sizes come from the server: a sum past int64 stays at the largest need rather than wrapping
  // into a small one that every disk satisfies.
  if (__builtin_add_overflow(needDiskSpaceSize, serverUpdateData.AssetSize, &needDiskSpaceSize))
    needDiskSpaceSize = serverUpdateData.AssetSize < 0 ? INT64_MIN : INT64_MAX;
}

void AppHotUpdateDownloadHandler::ProcessDownloadConfigFailed() {
  PopoutHintForm::Instance()->Show(
      "SYSTEM_586", "SYSTEM_535", "SYSTEM_533", [this] { DownloadHotUpdateConfigLogic(true); },
      [] { GlobalSDKAdapter::QuitGame(); }, true);
}

}  // namespace Framework::Inner
