// The server's copy of the configuration against the local copy: what to fetch, what to drop.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/hotpatch/corvel_getting_hot_patch.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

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

struct ParsedCopy {
  bool ok = false;
  HotUpdateConfig config;
  std::optional<JsonWriter> event;  // "hotpatch_json_success" up to its "need_update" value
  std::string why;  // when not ok
  bool sameAsLocal = false;
};

// "hotpatch_json_success"'s arguments as the JSON text they travel as, written straight from the
// records: the content (the copy indented, several times the answer's size) is written once,
// escaped, into the text. The head is written on a worker; the rest, once the comparison has said
// whether anything is due, on the main thread.
void WriteSuccessHead(JsonWriter& w, const HotUpdateConfig& server) {
  w.BeginObject();
  w.Key("content");
  w.BeginString();
  {
    JsonWriter content(true, w);
    server.WriteJson(content);
  }
  w.EndString();
  w.Key("target_game_version");
  w.String(server.GameVer);
  w.Key("target_game_version_code");
  w.String(std::to_string(server.GameVerInnerCode));
  w.Key("need_update");
}

void WriteSuccessTail(JsonWriter& w, bool needUpdate, const std::string& gameVer, int32_t gameVerInnerCode) {
  w.String(BoolText(needUpdate));
  w.Key("game_version");
  w.String(gameVer);
  w.Key("game_version_code");
  w.String(std::to_string(gameVerInnerCode));
  w.EndObject();
}

// The head, in a text with room for the whole: growing it would copy megabytes.
JsonWriter SuccessHead(const HotUpdateConfig& server, const std::string& gameVer, int32_t gameVerInnerCode) {
  JsonWriter measure(false, true);
  WriteSuccessHead(measure, server);
  WriteSuccessTail(measure, false, gameVer, gameVerInnerCode);  // "False" is the longer
  JsonWriter w(false);
  w.Reserve(measure.size());
  WriteSuccessHead(w, server);
  return w;
}

// A folder whose files the server lists just as the local copy does takes the local copy's list:
// a launch with nothing to download then holds each list once.
void ShareUnchangedLists(HotUpdateConfig& server, const std::vector<AssetHotUpdateData>& local) {
  for (AssetHotUpdateData& s : server.AllNormalAssets) {
    auto it = std::find_if(local.begin(), local.end(), [&](const AssetHotUpdateData& l) { return l.AssetName == s.AssetName; });
    if (it != local.end() && it->MD5Codes == s.MD5Codes) s.MD5Codes = it->MD5Codes;
  }
}
}  // namespace

FrameTask AppHotUpdateDownloadHandler::ReadServerCopy_IE(std::string content, std::string gameVersion,
                                                          bool unchanged) {
  // A copy of thousands of files takes longer to read (and to log) than a frame lasts: it is
  // logged and read on a worker.
  // The local copy, its file lists shared: this thread does not change it while the worker
  // reads it, compares the copies or, unchanged, takes it as the server copy.
  const HotUpdateConfig local = persistantHotUpdateConfig;
  Result<ParsedCopy> parsed = co_await OnWorker([&] {
    ParsedCopy read;
    if (unchanged) {
      read.config = local;
      read.ok = true;
    } else {
      Log::WriteJoined(LogLevel::Info, {"[GameEntry]: 读取到HotUpdateConfig : ", content, " -- ", gameVersion});
      Log::WriteJoined(LogLevel::Info, {"[GameEntry]: content -- ", content});
      // A copy whose names would reach outside the data folder, or that names a folder twice, is
      // as unusable as one that does not parse.
      read.ok = HotUpdateConfig::Read(content, read.config, &read.why) && (read.why = CheckConfigPaths(read.config)).empty();
    }
    std::string().swap(content);  // megabytes, let go before the copy's records are used
    if (read.ok) {
      ShareUnchangedLists(read.config, local.AllNormalAssets);
      // Equal lists are shared by now, so comparing them costs nothing more.
      read.sameAsLocal = read.config == local;
      read.event = SuccessHead(read.config, local.GameVer, local.GameVerInnerCode);
    }
    return read;
  });
  if (!parsed || !parsed->ok) {
    Log::Error("[GameEntry]: 读取的服务器配置表解析失败!");
    Log::Error("[GameEntry]: server copy refused: " + (parsed ? parsed->why : parsed.error().ToString()));
    serverCheckBackoff_.Failed();
    ProcessDownloadConfigFailed();
    co_return;
  }
  serverCheckBackoff_.Succeeded();
  answerUnchanged_ = unchanged;
  serverCopyIsLocal_ = parsed->sameAsLocal;
  serverHotUpdateConfig = std::move(parsed->config);
  serverEventHead_ = std::move(parsed->event);
  TryDownloadHotUpdateIssueFromServer(serverHotUpdateConfig, persistantHotUpdateConfig);
}

void AppHotUpdateDownloadHandler::TryDownloadHotUpdateIssueFromServer(const HotUpdateConfig& serverConfig,
                                                                      const HotUpdateConfig& localConfig) {
  needDeleteAssets.clear();
  downloadingAssets.clear();
  int64_t size = 0;
  CheckAllPossibleUpdateAssets(serverConfig.AllNormalAssets, localConfig.AllNormalAssets, size);
  GlobalSDKAdapter::LogCustomEvent("endLoadConfig", {{"duration", TickCount()}});
  // The content runs to megabytes: its text is written once, on the worker that read the copy
  // (here only for a copy that did not come from there), and handed on, never copied.
  std::optional<JsonWriter> event = std::exchange(serverEventHead_, std::nullopt);
  if (!event || &serverConfig != &serverHotUpdateConfig)
    event = SuccessHead(serverConfig, localConfig.GameVer, localConfig.GameVerInnerCode);
  WriteSuccessTail(*event, !downloadingAssets.empty(), localConfig.GameVer, localConfig.GameVerInnerCode);
  GlobalSDKAdapter::LogCustomEventJson("hotpatch_json_success",
                                       {std::make_shared<const std::string>(event->Take())});
  for (const auto& entry : needDeleteAssets) TryDeleteOldAsset(entry.AssetName);
  needHotUpdate = !downloadingAssets.empty();
  GlobalSDKAdapter::hotUpdateVer = serverConfig.HotUpdateVersion;
  TryDownloadAllNeedDownloadAssets(size);
}

void AppHotUpdateDownloadHandler::CheckAllPossibleUpdateAssets(const std::vector<AssetHotUpdateData>& allServeAssets,
                                                               const std::vector<AssetHotUpdateData>& allLocalAssets,
                                                               int64_t& needDiskSpaceSize) {
  auto queue = [&](const AssetHotUpdateData& s, const AssetHotUpdateData* local) {
    CheckPossibleUpdateAsset(s, local, needDiskSpaceSize);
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
  downloadingAssets.push_back(serverUpdateData);  // its file list is shared, not copied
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
