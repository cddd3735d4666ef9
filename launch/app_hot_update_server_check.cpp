// The server's copy of the configuration against the local copy: what to fetch, what to drop.

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/hotpatch/corvel_getting_hot_patch.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/worker_pool.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"
#include "ferry/platform/worker_done.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

void AppHotUpdateDownloadHandler::DownloadHotUpdateConfigLogic(bool isRetry) {
  HotUpdateForm::Instance()->SetGameVersion(persistantHotUpdateConfig.GameVer);
  Log::Info(Format("[GameEntry]: try load server config innerCode : {0}", persistantHotUpdateConfig.GameVerInnerCode));
  CorvelHotPatchNS::CorvelGettingHotPatch::Revalidation query;
  query.heldEtag = heldEtag_;
  query.success = [this](CorvelHotPatchNS::HotPatchResp res, std::string etag) {
    serverEtag_ = std::move(etag);
    GameEntry::Instance()->StartCoroutine(ReadServerCopy_IE(std::move(res.content), std::move(res.gameVersion)));
  };
  query.unchanged = [this] {
    Log::Info("[GameEntry]: the server copy is unchanged (304 Not Modified): the local copy stands");
    serverEtag_ = heldEtag_;
    GameEntry::Instance()->StartCoroutine(ReadServerCopy_IE({}, {}, true));
  };
  CorvelHotPatchNS::CorvelGettingHotPatch::GetHotPatchJson(
      GameEntry::Instance(), false, persistantHotUpdateConfig.GameVerInnerCode, std::move(query),
      [this](const CorvelHotPatchNS::ApiError& err) {
        Log::Error("[GameEntry]: 读取的服务器配置表失败!");
        serverCheckBackoff_.Failed();
        ProcessDownloadConfigFailed();
        GlobalSDKAdapter::LogCustomEvent("failLoadConfig", {{"duration", TickCount()}});
        GlobalSDKAdapter::LogCustomEvent("hotpatch_json_fail", {{"fail_reason", err.msg}});
      },
      isRetry);
}

namespace {
struct ParsedCopy : WorkerDone {
  std::string text;  // the answer's content, let go once read
  bool ok = false;
  HotUpdateConfig config;
  std::string indented;
  std::vector<AssetHotUpdateData> spare;  // a second copy of the folders, for the download queue
  std::string why;  // when not ok
  HotUpdateConfig local;  // the local copy, lent to the worker
  bool sameAsLocal = false;
};
}  // namespace

FrameTask AppHotUpdateDownloadHandler::ReadServerCopy_IE(std::string content, std::string gameVersion,
                                                          bool unchanged) {
  // A copy of thousands of files takes longer to read (and to log) than a frame lasts: it is
  // logged and read on a worker, which also makes the copy of its folders that the download
  // queue takes.
  // The text is held by the shared record, not by the job: the pool copies the job it is given,
  // and the text (megabytes) goes as soon as it is read, before the copy's records are used.
  auto parsed = std::make_shared<ParsedCopy>();
  parsed->text = std::move(content);
  // The worker compares the copies (or, unchanged, copies the local one): nothing on this thread
  // reads the local copy while the task waits, and the record keeps it should the task go.
  parsed->local = std::move(persistantHotUpdateConfig);
  auto read = [parsed, gameVersion = std::move(gameVersion), unchanged] {
    const std::string& content = parsed->text;
    if (unchanged) {
      parsed->config = parsed->local;
      parsed->ok = true;
    } else {
      Log::Info("[GameEntry]: 读取到HotUpdateConfig : " + content + " -- " + gameVersion);
      Log::Info("[GameEntry]: content -- " + content);
      // A copy whose names would reach outside the data folder, or that names a folder twice, is
      // as unusable as one that does not parse.
      parsed->ok = HotUpdateConfig::Read(content, parsed->config, &parsed->why) &&
                   (parsed->why = CheckConfigPaths(parsed->config)).empty();
    }
    parsed->sameAsLocal = parsed->ok && parsed->config == parsed->local;
    std::string().swap(parsed->text);
    if (parsed->ok) {
      parsed->indented = parsed->config.ToIndentedJson();
      parsed->spare = parsed->config.AllNormalAssets;
    }
    parsed->Finish();
  };
  if (!Workers().Submit(read)) read();
  std::shared_ptr<AsyncOperation> parsing = parsed;
  co_await parsing;
  persistantHotUpdateConfig = std::move(parsed->local);
  if (!parsed->ok) {
    Log::Error("[GameEntry]: 读取的服务器配置表解析失败!");
    Log::Error("[GameEntry]: server copy refused: " + parsed->why);
    serverCheckBackoff_.Failed();
    ProcessDownloadConfigFailed();
    co_return;
  }
  serverCheckBackoff_.Succeeded();
  answerUnchanged_ = unchanged;
  serverCopyIsLocal_ = parsed->sameAsLocal;
  serverHotUpdateConfig = std::move(parsed->config);
  serverConfigIndented_ = std::move(parsed->indented);
  serverAssetsSpare_ = std::move(parsed->spare);
  TryDownloadHotUpdateIssueFromServer(serverHotUpdateConfig, persistantHotUpdateConfig);
}

void AppHotUpdateDownloadHandler::TryDownloadHotUpdateIssueFromServer(const HotUpdateConfig& serverConfig,
                                                                      const HotUpdateConfig& localConfig) {
  needDeleteAssets.clear();
  downloadingAssets.clear();
  int64_t size = 0;
  // The queue takes the worker's spare copy of a folder rather than copying thousands of entries here.
  std::vector<AssetHotUpdateData> spare = std::exchange(serverAssetsSpare_, {});
  if (&serverConfig != &serverHotUpdateConfig || spare.size() != serverConfig.AllNormalAssets.size()) spare.clear();
  CheckAllPossibleUpdateAssets(serverConfig.AllNormalAssets, localConfig.AllNormalAssets, size, &spare);
  GlobalSDKAdapter::LogCustomEvent("endLoadConfig", {{"duration", TickCount()}});
  // The content runs to megabytes: it is moved into the event, never copied on this thread.
  NimboNS::JsonMap success;
  // Room for every field first: growing would copy the values, the content among them.
  success.reserve(6);
  success.emplace("content", &serverConfig == &serverHotUpdateConfig && !serverConfigIndented_.empty()
                                 ? std::exchange(serverConfigIndented_, {})
                                 : serverConfig.ToIndentedJson());
  success.emplace("target_game_version", serverConfig.GameVer);
  success.emplace("target_game_version_code", std::to_string(serverConfig.GameVerInnerCode));
  success.emplace("need_update", BoolText(!downloadingAssets.empty()));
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
                                                               int64_t& needDiskSpaceSize,
                                                               std::vector<AssetHotUpdateData>* spare) {
  auto queue = [&](const AssetHotUpdateData& s, const AssetHotUpdateData* local) {
    AssetHotUpdateData* copy = spare && !spare->empty() ? &(*spare)[static_cast<size_t>(&s - allServeAssets.data())] : nullptr;
    CheckPossibleUpdateAsset(s, local, needDiskSpaceSize, copy);
  };
  std::unordered_map<std::string, const AssetHotUpdateData*> byName;
  std::vector<const AssetHotUpdateData*> order;
  for (const auto& s : allServeAssets)
    if (byName.emplace(s.AssetName, &s).second) order.push_back(&s);
  for (const auto& local : allLocalAssets) {
    auto it = byName.find(local.AssetName);
    if (it != byName.end()) {
      queue(*it->second, &local);
      byName.erase(it);
    } else {
      needDeleteAssets.push_back(local);
    }
  }
  for (const AssetHotUpdateData* s : order)
    if (byName.count(s->AssetName)) queue(*s, nullptr);
}

void AppHotUpdateDownloadHandler::CheckPossibleUpdateAsset(const AssetHotUpdateData& serverUpdateData,
                                                           const AssetHotUpdateData* localUpdateData,
                                                           int64_t& needDiskSpaceSize,
                                                           AssetHotUpdateData* spare) {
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
  if (spare) {
    downloadingAssets.push_back(std::move(*spare));
  } else {
    downloadingAssets.push_back(serverUpdateData);
  }
  // Sizes come from the server: a sum past int64 stays at the largest need rather than wrapping
  // into a small one that every disk satisfies.
  if (__builtin_add_overflow(needDiskSpaceSize, serverUpdateData.AssetSize, &needDiskSpaceSize))
    needDiskSpaceSize = serverUpdateData.AssetSize < 0 ? INT64_MIN : INT64_MAX;
}

void AppHotUpdateDownloadHandler::ProcessDownloadConfigFailed() {
  PopoutHintForm::Instance()->Show(
      "SYSTEM_586", "SYSTEM_535", "SYSTEM_533", [this] { GameEntry::Instance()->StartCoroutine(RetryServerCheck_IE()); },
      [] { GlobalSDKAdapter::QuitGame(); }, true);
}

FrameTask AppHotUpdateDownloadHandler::RetryServerCheck_IE() {
  FrameTask waiting = WaitToRetry(serverCheckBackoff_);
  co_await waiting;
  DownloadHotUpdateConfigLogic(true);
}

}  // namespace Framework::Inner
