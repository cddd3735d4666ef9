// Verification of every installed folder, installation of the server copy, and the game's start.

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/hot_update.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/download.h"
#include "ferry/net/resume_file.h"
#include "ferry/net/zip.h"
#include "ferry/platform/asset_bundle.h"
#include "ferry/platform/atomic_file.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {

// Without it the player would face a frozen screen.
void ShowLaunchFailed() {
  PopoutHintForm::Instance()->ShowLiteral(kDialogGameLoadFailed, "游戏资源加载失败，请重新启动游戏。\nThe game could not be loaded. Please restart it.",
                                          "退出 / Quit", [] { GlobalSDKAdapter::QuitGame(); });
}

// Writing and flushing a file can take the disk hundreds of milliseconds while it frees or
// writes a large update: never on the main thread. Empty when written.
// Plain: the file alone. Hint: a file whose loss costs only a redo. Remove: the file goes.
// LocalCopy: the local copy of the configuration, with its validator (etag, "" for none) around
// it in the order that keeps them matching.
enum class WriteKind { Plain, Hint, Remove, LocalCopy };

// On a worker: the empty string, or why the write failed.
std::string WriteNow(const std::string& path, const std::function<std::string()>& contents, WriteKind kind,
                     const std::string& etag) {
  switch (kind) {
    case WriteKind::Plain:
      return FailureText(WriteFileAtomically(path, contents()));
    case WriteKind::Hint:
      return FailureText(WriteFileAtomically(path, contents(), Durability::RenameOnly));
    case WriteKind::Remove: {
      std::error_code ec;
      fs::remove(path, ec);
      return ec ? ec.message() : std::string();
    }
    case WriteKind::LocalCopy: {
      std::string err = AppHotUpdateDownloadHandler::RemoveEtagFile();
      if (err.empty()) err = FailureText(WriteFileAtomically(path, contents()));
      if (err.empty() && !etag.empty()) {
        const std::string etagPath = DataPath(AppHotUpdateDownloadHandler::kEtagFileName);
        // Without it the next query only asks for the whole answer again.
        if (std::string failed = FailureText(WriteFileAtomically(etagPath, etag, Durability::RenameOnly)); !failed.empty())
          Log::Error("cannot write " + etagPath + ": " + failed);
      }
      return err;
    }
  }
  return {};
}

FrameTaskOf<std::string> WriteOnWorker(std::string path, std::function<std::string()> contents,
                                       WriteKind kind = WriteKind::Plain, std::string etag = {}) {
  Result<std::string> written = co_await OnWorker([&] { return WriteNow(path, contents, kind, etag); });
  co_return written ? std::move(*written) : written.error().text;
}

// Every file directly in "Temp", in the background.
void ClearTempOnWorker() {
  std::error_code ec;
  if (fs::is_directory(DataPath("Temp"), ec)) DeleteFilesDirectlyInOnWorker(DataPath("Temp"));
}

// The temporary archives of these folders, on both routes, with their side files.
FrameTask DeleteArchivesOnWorker(const std::deque<AssetHotUpdateData>& folders) {
  std::vector<std::string> paths;
  for (const auto& folder : folders) {
    for (const char* suffix : {".temp", "_https.temp"}) {
      std::string temp = DataPath("Temp/" + folder.AssetName + suffix);
      paths.push_back(ResumeMeta::PathFor(temp));
      paths.push_back(std::move(temp));
    }
  }
  Result<void> removed = co_await OnWorker([&] {
    for (const auto& path : paths) {
      std::error_code ec;
      fs::remove(path, ec);  // a link is removed itself, never its target
      if (ec) Log::Error("cannot delete " + path + ": " + ec.message());
    }
  });
  if (!removed) Log::Error("cannot delete the temporary archives: " + removed.error().ToString());
}

}  // namespace

FrameTask AppHotUpdateDownloadHandler::OnAllAssetDownloadOver_IE() {
  HotUpdateForm::Instance()->SetHint("SYSTEM_583", true);
  std::map<std::string, ferry::platform::Error> failures;
  {
    std::lock_guard lock(unzipFailures_->mutex);
    failures.swap(unzipFailures_->byFolder);
  }
  const bool outOfRoom = std::any_of(failures.begin(), failures.end(), [](const auto& failure) {
    return failure.second.Is(ferry::platform::ErrorCategory::Storage, ferry::platform::StorageCode::Full);
  });
  if (outOfRoom) {
    // Unpacking again cannot help a full disk: the player needs room first. What the failed
    // unpacking wrote is gone, so the next launch finds the room it had.
    for (const auto& [folder, error] : failures)
      Log::Error("[GameEntry]: " + folder + " cannot be stored: " + error.text);
    PopoutHintForm::Instance()->Show(
        "SYSTEM_578", "SYSTEM_536", "", [this] { QuitAfterDownloadFailure(); }, nullptr, false);
    co_return;
  }
  std::vector<std::string> refused;
  std::map<std::string, std::string> notUnpacked;
  for (const auto& [folder, error] : failures) {
    if (Zip::IsPasswordFailure(error)) refused.push_back(folder);
    notUnpacked.emplace(folder, error.text);
  }
  folderFailures_.clear();
  FrameTask check = CheckFoldersMD5Legality_IE(serverHotUpdateConfig.AllNormalAssets, std::move(notUnpacked));
  co_await check;
  if (!downloadingAssets.empty()) {
    // The archives of the folders that failed go, so that they come again from their first byte.
    // Those of the folders that passed stay until the copy that names them is recorded: a kill
    // before that would otherwise cost the next launch their whole download.
    FrameTask clearing = DeleteArchivesOnWorker(downloadingAssets);
    co_await clearing;
    if (!StopOnPasswordRefusal(refused)) AskAboutDamagedFolders();
    co_return;
  }
  repairRounds_.clear();
  passwordRefusals_.clear();
  // The server copy becomes the installed one only once the code it brings may run: a refusal
  // leaves the old copy, so the next launch downloads the update again.
  HotUpdate* hotUpdate = HotUpdate::Instance();
  hotUpdate->SetInstalledConfig(serverHotUpdateConfig);
  hotUpdate->Init(false, [this] { OnHotUpdateInitOver(); },
                  {.accepted = [this] { return InstallServerCopy_IE(); },
                   .refused = [this](const std::string& refusal) { OnCodeRefused(refusal); },
                   .failed = [this](const std::string& failure) { OnCodeFailed(failure); }});
}

// Counts consecutive failed rounds for each folder and picks the dialog by the worst one. With a
// limit of 3, a folder's first and second failure offer a plain retry; the third makes n >= limit
// true and brings the dialog that also offers quitting.
void AppHotUpdateDownloadHandler::AskAboutDamagedFolders() {
  const int limit = Settings().maxRepairRounds;
  std::string detail;
  bool exhausted = false;
  std::map<std::string, int32_t> rounds;
  for (const auto& entry : downloadingAssets) {
    // A folder without an entry starts from the zero that operator[] inserts, so its first failure
    // counts as 1.
    const int32_t n = repairRounds_[entry.AssetName] + 1;
    rounds[entry.AssetName] = n;
    exhausted |= n >= limit;
    auto cause = folderFailures_.find(entry.AssetName);
    if (!detail.empty()) detail += "\n";
    detail += entry.AssetName + ": " + (cause != folderFailures_.end() ? cause->second : std::string("damaged"));
  }
  repairRounds_ = std::move(rounds);  // a folder that passed starts afresh
  auto again = [this] { GameEntry::Instance()->StartCoroutine(DownloadAllNeedDownloadAssets_IE()); };
  if (!exhausted) {
    PopoutHintForm::Instance()->ShowWithDetail("SYSTEM_584", detail, "SYSTEM_532", "", again, nullptr, false);
    return;
  }
  // Line breaks become semicolons so that the whole list stays in one log entry, as in "a:
  // damaged;b: damaged".
  std::string oneLine = detail;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ';');
  Log::Error("[GameEntry]: stopped re-downloading after " + std::to_string(limit) + " failed rounds: " + oneLine);
  PopoutHintForm::Instance()->ShowWithDetail(
      "SYSTEM_582", detail, "SYSTEM_535", "SYSTEM_536",
      [this, again] {
        // Without this the counts would already stand at the limit, and the next failed round
        // would come straight back to this dialog.
        repairRounds_.clear();  // the player asked for another series
        again();
      },
      [this] { QuitAfterDownloadFailure(kExitUpdateFailed); }, true);
}

FrameTask AppHotUpdateDownloadHandler::InstallServerCopy_IE() {
  // Thousands of entries take longer to write out than a frame lasts; the code loader waits for
  // the file all the same.
  const std::string path = DataPath(GameEntry::HotUpdateConfgFileName);
  const HotUpdateConfig installed = serverHotUpdateConfig;
  std::string err;
  if (serverCopyIsLocal_) {
    // Nothing changed: the local copy stays as it is, and only a validator that no longer
    // matches the answer is updated.
    Log::Info("[GameEntry]: the local copy equals the server copy and is not rewritten");
    if (!answerUnchanged_ && serverEtag_ != heldEtag_) {
      const std::string etag = serverEtag_;
      FrameTaskOf<std::string> writing = WriteOnWorker(DataPath(kEtagFileName), [&] { return etag; },
                                                       etag.empty() ? WriteKind::Remove : WriteKind::Hint);
      err = co_await writing;
    }
  } else {
    // The old validator goes before the copy it describes; the new one comes only after the
    // copy that it belongs to is written.
    FrameTaskOf<std::string> writing =
        WriteOnWorker(path, [&] { return installed.ToCompactJson(); }, WriteKind::LocalCopy, serverEtag_);
    err = co_await writing;
  }
  if (!err.empty()) {
    Log::Error("cannot write " + path + ": " + err);
  } else {
    // Only now may the archives go: the next launch takes what they hold from the recorded copy.
    // Freeing a whole update's archives takes the disk several frames; nothing reads the folder
    // before the next launch, so nothing waits for it.
    ClearTempOnWorker();
  }
  Log::Info("[GameEntry]: AllAssetDownloadOver, 本地热更新数据表更新完成！");
  HotUpdateForm::Instance()->SetHint("SYSTEM_585", true);
  const auto& l = persistantHotUpdateConfig;
  GlobalSDKAdapter::LogCustomEvent("hotpatch_finish",
                                   {{"using_time", FormatNumber(Engine::Get().time() - timeRecord, "00.0")},
                                    {"is_success", "True"},
                                    {"needupdate", BoolText(needHotUpdate)},
                                    {"game_version", l.GameVer},
                                    {"game_version_code", std::to_string(l.GameVerInnerCode)}});
  GlobalSDKAdapter::LogCustomEvent("endUpdataSource", {{"duration", TickCount()}});
}

void AppHotUpdateDownloadHandler::OnCodeRefused(const std::string& refusal) {
  // The next launch asks the server for the update again, not these bytes.
  ClearTempOnWorker();
  Log::Error("[GameEntry]: the update is not installed, its code was refused: " + refusal);
  PopoutHintForm::Instance()->ShowLiteral(
      kDialogCodeRefused, "游戏代码未通过校验，更新未安装。\nThe game's code was refused; the update was not installed.\n" + refusal,
      "退出 / Quit", [this] { QuitAfterDownloadFailure(kExitUpdateFailed); });
}

void AppHotUpdateDownloadHandler::OnCodeFailed(const std::string& failure) {
  ClearTempOnWorker();
  Log::Error("[GameEntry]: the game's code could not be loaded: " + failure);
  PopoutHintForm::Instance()->ShowLiteral(
      kDialogCodeFailed, "游戏代码无法加载。\nThe game's code could not be loaded.\n" + failure, "退出 / Quit",
      [this] { QuitAfterDownloadFailure(kExitUpdateFailed); });
}

void AppHotUpdateDownloadHandler::OnHotUpdateInitOver() { GameEntry::Instance()->StartCoroutine(StartGame_IE()); }

FrameTask AppHotUpdateDownloadHandler::StartGame_IE() {
  // The folders of the copy just installed: the game reads the list in this run, not the next.
  std::string names;
  for (const auto& entry : serverHotUpdateConfig.AllNormalAssets) names += entry.AssetName + "|";
  const std::string listPath = DataPath("AllPackData.txt");
  FrameTaskOf<std::string> writing = WriteOnWorker(listPath, [&] { return std::move(names); });
  if (std::string err = co_await writing; !err.empty()) Log::Error("cannot write " + listPath + ": " + err);
  // The update's last write: another launcher may have the data folder now.
  GameEntry::Instance()->ReleaseDataFolder();
  fs::path bundle = fs::path(DataPath(MainAssetBundleName)) / "gameentry_assets.unity3d";
  std::error_code ec;
  std::string url = fs::exists(bundle, ec)
                        ? "file:///" + bundle.string()
                        : GetAllPlatformStreamingAssetsRequestPath() + "/" + MainAssetBundleName + "/gameentry_assets.unity3d";
  Download::Instance()->DownloadAssetBundle(
      url,
      [](const std::shared_ptr<WebRequest>& request) {
        std::string why;
        auto* handler = dynamic_cast<DownloadHandlerAssetBundle*>(request->downloadHandler());
        std::shared_ptr<AssetBundle> assets = handler ? handler->assetBundle(&why) : nullptr;
        const ObjectTemplate* start = assets ? assets->LoadAsset("GameStart") : nullptr;
        if (!start) {
          Log::Error("[GameEntry]: 起始ab包资源加载失败! err: " + (why.empty() ? std::string("no GameStart") : why));
          ShowLaunchFailed();
          return;
        }
        Instantiate(*start);
      },
      [](const std::shared_ptr<WebRequest>& request) {
        Log::Error("[GameEntry]: 起始ab包资源加载失败! err: " + request->error());
        ShowLaunchFailed();
      });
}

}  // namespace Framework::Inner
