// Downloading the queued asset folders and unpacking them on worker threads, in the order of the
// design's steps: the disk check, the loop over the folders (its run in download_run.cpp), one
// attempt over the engine transport, the lookup before the HTTPS transport, one attempt over the
// HTTPS transport, the progress of an attempt, the unzip callbacks. Verification is in
// app_hot_update_verify.cpp.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/archive_failure_notes.h"
#include "ferry/launch/download_run.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/archive_url.h"
#include "ferry/net/dns_resolve_util.h"
#include "ferry/net/http_dns_type_define.h"
#include "ferry/net/download.h"
#include "ferry/net/zip.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/application.h"
#include "ferry/platform/disk_space.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/worker_pool.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {

std::string FillUrl(const std::string& pattern, const std::string& folderName) {
  return ArchiveUrl(pattern, folderName);
}

// The mode is asked for anew at each decision, not stored for the run.
bool ModeIs(int32_t mode) { return DNSResolveUtil::HttpDNSType_FileDownload() == mode; }


}  // namespace

DownloadProgress AppHotUpdateDownloadHandler::downloadProgress() const {
  return run_ ? run_->progress() : DownloadProgress{};
}

// ---- the disk check and the loop ----

void AppHotUpdateDownloadHandler::TryDownloadAllNeedDownloadAssets(int64_t needDiskSpaceSize) {
  // Whole megabytes rounded up, in integers: a float of a huge sum does not fit any int, and a
  // negative one asks for nothing.
  constexpr int64_t kMegabyte = int64_t{1} << 20;
  // One byte gives 0 + 1 = 1 megabyte, exactly 3 megabytes give 3, and one byte more gives 4.
  // Dividing first also avoids the overflow that adding a rounding term could cause near the top
  // of the range.
  const int64_t need = needDiskSpaceSize <= 0 ? 0 : needDiskSpaceSize / kMegabyte + (needDiskSpaceSize % kMegabyte != 0);
  std::optional<int64_t> freeMb = FreeDiskSpaceMegabytes(Application::persistentDataPath());
  if (!freeMb) Log::Warning("[GameEntry]: free disk space unknown");
  // When the free space cannot be determined it counts as INT32_MAX megabytes, so an unknown value
  // does not by itself block an ordinary update.
  int64_t free = freeMb.value_or(INT32_MAX);
  Log::Info(Format("[GameEntry]: 检测磁盘空间状态，剩余：{0}M, 需要：{1}", free, need * 2));
  // Twice the rounded size must be free: a need of 100M passes with 200M and is refused with 199M.
  // At 10M or less it is refused whatever the need, even when that is zero.
  if (free < need * 2 || free <= 10) {
    PopoutHintForm::Instance()->Show(
        "SYSTEM_578", "SYSTEM_536", "", [] { GlobalSDKAdapter::QuitGame(); }, nullptr, false);
    return;
  }
  GameEntry::Instance()->StartCoroutine(DownloadAllNeedDownloadAssets_IE());
}

FrameTask AppHotUpdateDownloadHandler::DownloadAllNeedDownloadAssets_IE() {
  GlobalSDKAdapter::LogCustomEvent("beginUpdataSource", {{"duration", TickCount()}});
  // An archive that arrived last run and is queued again did not unpack or verify: that counts
  // as a failed attempt of it; one that is not queued again is installed.
  for (const auto& name : std::exchange(unverified_, {})) {
    const bool again = std::any_of(downloadingAssets.begin(), downloadingAssets.end(),
                                   [&](const AssetHotUpdateData& e) { return e.AssetName == name; });
    if (again) archiveBackoff_[name].Failed();
    else archiveBackoff_[name].Succeeded();
  }
  PrepareUnzips();
  run_ = std::make_shared<DownloadRun>(*this);
  {
    FrameTask fetching = run_->FetchAll_IE();
    co_await fetching;
  }
  unzipGate_->SetLimit(BackgroundWorkers().size());  // nothing left to download: every worker unpacks
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetProgress(1);
  form->SetLoadingHint("");
  form->SetFunnyWordsStatus(true);
  if (pendingUnzip_->load() > 0) {
    form->SetHint("SYSTEM_579", true);
    while (pendingUnzip_->load() > 0) co_await NextFrame();
  }
  bool allUnpacked;
  {
    std::lock_guard lock(unzipFailures_->mutex);
    allUnpacked = unzipFailures_->byFolder.empty();
  }
  if (allUnpacked) form->SetHint("SYSTEM_580", true);
  co_await WaitForSeconds(0.5);
  co_await OnAllAssetDownloadOver_IE();
}

void AppHotUpdateDownloadHandler::PrepareUnzips() {
  pendingUnzip_->store(static_cast<int32_t>(downloadingAssets.size()));
  if (!unzipGate_) unzipGate_ = JobGate::Create(BackgroundWorkers(), UnzipsBesideTransfers());
  unzipGate_->SetLimit(UnzipsBesideTransfers());
  std::lock_guard lock(unzipFailures_->mutex);
  unzipFailures_->byFolder.clear();
}

// ---- one attempt over the engine transport ----

FrameTask AppHotUpdateDownloadHandler::DownloadSingleZipFile(const AssetHotUpdateData& updateData,
                                                             SuccessAction successAction, bool isReTry,
                                                             std::optional<ArchiveFailure>* failed) {
  auto a = NewAttempt(updateData, std::move(successAction), isReTry);
  a->url = FillUrl(updateData.DownloadUrl, updateData.FolderName);
  if (isReTry) {
    Log::Info("[GameEntry]: 切换CDN重试下载当前资源" + updateData.AssetName);
    a->url = FillUrl(updateData.DownloadUrl_Backup, updateData.FolderName);
  }
  a->continueFilePath = ZipTempPath(updateData);
  FrameTask attempt = RunAttempt(a, false);
  co_await attempt;
  if (!a->isDownloadSuccess) *failed = ArchiveFailure::EngineTransfer;
}

std::string AppHotUpdateDownloadHandler::ZipTempPath(const AssetHotUpdateData& folder) {
  // RunAttempt's look-ahead and the later download of the same folder both build their path here,
  // so they name the same file.
  return DataPath("Temp/" + folder.AssetName + ".temp");
}

// Hides the rolling phrase, shows the attempt's first download line and starts its state.
std::shared_ptr<AppHotUpdateDownloadHandler::Attempt> AppHotUpdateDownloadHandler::NewAttempt(
    const AssetHotUpdateData& updateData, SuccessAction successAction, bool isReTry) {
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetFunnyWordsStatus(false);
  // In lanes the screen shows all folders at once (download_run.cpp).
  if (!run_ || !run_->inLanes())
    form->SetLoadingHint(DownloadLine::FirstText(DownloadLine::Label(), updateData.AssetName, updateData.AssetSize));
  auto a = std::make_shared<Attempt>();
  a->assetName = updateData.AssetName;
  a->successAction = std::move(successAction);
  a->isReTry = isReTry;
  return a;
}

// Shared by both transports.
FrameTask AppHotUpdateDownloadHandler::RunAttempt(std::shared_ptr<Attempt> a, bool https) {
  {
    FrameTask waiting = WaitToRetry(archiveBackoff_[a->assetName]);
    co_await waiting;
  }
  while (run_ && run_->halted()) co_await NextFrame();
  a->fileDir = DataPath(a->assetName);
  std::error_code ec;
  if (fs::is_directory(a->fileDir, ec)) DeleteFilesDirectlyIn(a->fileDir);
  a->isDownloadOver = a->isDownloadSuccess = false;
  fileDownloadRetryTime[a->assetName] += 1;
  StartJob(a, https);
  if (run_) run_->Track(a);
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetFunnyWordsStatus(false);
  const bool ownsScreen = !run_ || !run_->inLanes();
  // The progress of the attempt: its line every half second, its bar every frame.
  while (!a->isDownloadOver) {
    if (ownsScreen && a->job) {
      const uint64_t done = a->job->EverDownloadDataLength();
      if (auto since = a->line.Frame(static_cast<float>(Engine::Get().deltaTime()), done))
        form->SetLoadingHint(DownloadLine::Text(DownloadLine::Label(), a->assetName, done,
                                                a->job->GetNeedDownloadDataLength(), *since));
      form->SetProgress(a->job->GetDownloadProgress());
    }
    // The job's outcome arrives while frame tasks resume; looking again at the end of the frame
    // lets the next attempt or folder start in that same frame instead of one later.
    co_await WaitForEndOfFrame();
  }
}

void AppHotUpdateDownloadHandler::StartJob(const std::shared_ptr<Attempt>& a, bool https) {
  std::weak_ptr<Attempt> weak = a;
  FileBytesHandler onSuccess = [this, weak](const std::shared_ptr<const MappedFile>& data) {
    auto at = weak.lock();
    if (!at) return;
    unverified_.insert(at->assetName);
    Log::Info("[GameEntry]: " + at->assetName + "资源下载成功！");
    Log::Info("[GameEntry]: Decompress output path : " + at->fileDir);
    at->successAction(data, at->fileDir);
    at->isDownloadOver = at->isDownloadSuccess = true;
  };
  DownloadFailHandler onFail = [this, weak](const ferry::platform::Error& error, bool deleteFlag) {
    if (auto at = weak.lock()) OnAttemptFailed(at, error, deleteFlag);
  };
  if (https) {
    auto args = HttpsDownloadArgs::IPBaseArgs(a->ipBaseUrl, 1, a->continueFilePath, a->host, "HttpDNS-Safe-Test");
    a->job = Download::Instance()->DownloadFileByHttps(args, onSuccess, onFail);
    return;
  }
  auto job = Download::Instance()->DownloadZipFile(a->url, a->continueFilePath, onSuccess, onFail);
  a->job = job;
  // One folder after another: the next folder's HEAD goes out now, so that its GET can follow
  // this one's at once. Not behind a folder that has already ended.
  const auto& running = Download::Instance()->allLoadingMachines();
  const bool ended = std::find(running.begin(), running.end(), job) == running.end();
  if (!ended && !(run_ && run_->inLanes()) && !downloadingAssets.empty() && !ModeIs(HttpDNSTypeDefine::Always)) {
    const AssetHotUpdateData& next = downloadingAssets.front();
    Download::Instance()->LookAhead(FillUrl(next.DownloadUrl, next.FolderName), ZipTempPath(next), job);
  }
}

// ---- the lookup before the HTTPS transport ----

FrameTask AppHotUpdateDownloadHandler::ReqeustResolveHots(const AssetHotUpdateData& updateData,
                                                          SuccessAction successAction, bool isReTry,
                                                          std::optional<ArchiveFailure>* failed) {
  Log::Info(Format("[GameEntry] ReqeustResolveHots updateData={0}  isReTry {1}", updateData.AssetName, BoolText(isReTry)));
  HotUpdateForm::Instance()->SetFunnyWordsStatus(false);
  std::string url = FillUrl(isReTry ? updateData.DownloadUrl_Backup : updateData.DownloadUrl, updateData.FolderName);
  struct Lookup {
    std::string ipBaseUrl;
    bool resolved = false;
    std::string resolveError;
  };
  // Shared: the resolver may answer after this frame is gone.
  auto lookup = std::make_shared<Lookup>();
  std::string host = UriHost(url, Brackets::Keep).value_or("");
  RetryBackoff& backoff = lookupBackoff_[updateData.AssetName];
  {
    FrameTask waiting = WaitToRetry(backoff);
    co_await waiting;
  }
  FrameTask resolving = DNSResolveUtil::ReqeustResolveHots(
      host,
      [lookup, url](int32_t /*code*/, const std::string& oriHost, const IPAddress& ipAddress) {
        lookup->ipBaseUrl = ReplaceAll(url, oriHost, ipAddress.ToString());
        lookup->resolved = true;
      },
      [lookup](const std::string& errorMsg) {
        lookup->resolveError = errorMsg;
        lookup->resolved = false;
      });
  co_await resolving;
  if (!lookup->resolved) {
    Log::Error("[GameEntry] ReqeustResolveError " + url + " " + lookup->resolveError + " ");
    backoff.Failed();
    *failed = ArchiveFailure::Lookup;
    co_return;
  }
  backoff.Succeeded();
  lookupFailures_ = 0;
  const std::string ipBaseUrl = lookup->ipBaseUrl;
  FrameTask next = DownLoadSingleZipFileByHttps(updateData, url, ipBaseUrl, host, std::move(successAction), isReTry, failed);
  co_await next;
}

FrameTask AppHotUpdateDownloadHandler::AskAfterFailedLookups_IE() {
  if (++lookupFailures_ < Settings().httpDnsLookupFailureLimit) co_return;
  lookupFailures_ = 0;
  auto answered = std::make_shared<bool>(false);
  PopoutHintForm::Instance()->Show(
      "SYSTEM_582", "SYSTEM_535", "SYSTEM_536", [answered] { *answered = true; },
      [this] { QuitAfterDownloadFailure(); }, true);
  while (!*answered) co_await NextFrame();
}

// ---- one attempt over the HTTPS transport ----

FrameTask AppHotUpdateDownloadHandler::DownLoadSingleZipFileByHttps(const AssetHotUpdateData& updateData,
                                                                    std::string url, std::string ipBaseUrl,
                                                                    std::string host, SuccessAction successAction,
                                                                    bool isReTry, std::optional<ArchiveFailure>* failed) {
  Log::Info("[GameEntry] DownLoadSingleZipFileByHttps " + updateData.AssetName + " " + url + " " + ipBaseUrl + " " + host);
  auto a = NewAttempt(updateData, std::move(successAction), isReTry);
  a->url = std::move(url);
  a->ipBaseUrl = std::move(ipBaseUrl);
  a->host = std::move(host);
  a->continueFilePath = DataPath("Temp/" + a->assetName + "_https.temp");
  FrameTask attempt = RunAttempt(a, true);
  co_await attempt;
  if (!a->isDownloadSuccess) *failed = ArchiveFailure::HttpsTransfer;
}

// ---- a failed attempt (either transport) and its backoff ----

void AppHotUpdateDownloadHandler::OnAttemptFailed(const std::shared_ptr<Attempt>& a, const ferry::platform::Error& error,
                                                  bool deleteFlag) {
  Log::Error("[GameEntry]: 当前资源" + a->assetName + "下载失败！err: " + error.text);
  if (std::string note = ArchiveAnswerNote(a->assetName, a->url, error); !note.empty()) Log::Error(note);
  archiveBackoff_[a->assetName].Failed();
  std::error_code ec;
  if (deleteFlag && fs::exists(a->continueFilePath, ec)) fs::remove(a->continueFilePath, ec);
  const auto& local = persistantHotUpdateConfig;
  GlobalSDKAdapter::LogCustomEvent("hotpatch_download_fail",
                                   {{"url", a->url},
                                    {"retry_time", std::to_string(fileDownloadRetryTime[a->assetName])},
                                    {"retry_all_time", "True"},
                                    {"fail_reason", error.text},
                                    {"game_version", local.GameVer},
                                    {"game_version_code", std::to_string(local.GameVerInnerCode)}});
  GlobalSDKAdapter::LogCustomEvent("failUpdataSource", {{"duration", TickCount()}});
  std::weak_ptr<Attempt> weak = a;
  auto retry = [weak] {
    if (auto at = weak.lock()) {
      at->isDownloadOver = true;
      at->isDownloadSuccess = false;
    }
  };
  std::function<void()> onRetry = run_ ? run_->AnswerFor(retry) : retry;
  if (!onRetry) return;  // the dialog that is open speaks for this failure too
  if (error.category == ferry::platform::ErrorCategory::Storage) {
    // Another try over the network cannot help a full disk: the player needs room first.
    Log::Error("[GameEntry]: " + a->assetName + " cannot be stored: " + error.text);
    if (error.Is(ferry::platform::ErrorCategory::Storage, ferry::platform::StorageCode::Full)) {
      PopoutHintForm::Instance()->Show(
          "SYSTEM_578", "SYSTEM_536", "", [this] { QuitAfterDownloadFailure(); }, nullptr, false);
    } else {
      // Room would not help either: the storage itself refuses the data.
      PopoutHintForm::Instance()->ShowLiteral(
          kDialogStorageRefused, "游戏数据无法写入存储。\nThe game's data cannot be written to storage: " + error.text,
          "退出 / Quit",
          [this] { QuitAfterDownloadFailure(); });
    }
    return;
  }
  PopoutHintForm::Instance()->Show(
      "SYSTEM_582", "SYSTEM_535", "SYSTEM_536", onRetry, [this] { QuitAfterDownloadFailure(); }, true);
}

// Both events go out before the exit. Status 0 leaves through the SDK's QuitGame; any other value
// is handed to Application::Quit.
void AppHotUpdateDownloadHandler::QuitAfterDownloadFailure(int status) {
  const auto& l = persistantHotUpdateConfig;
  GlobalSDKAdapter::LogCustomEvent("hotpatch_finish",
                                   {{"using_time", FormatNumber(Engine::Get().time() - timeRecord, "00.0")},
                                    {"is_success", "False"},
                                    {"need_update", "True"},
                                    {"game_version", l.GameVer},
                                    {"game_version_code", std::to_string(l.GameVerInnerCode)}});
  GlobalSDKAdapter::LogCustomEvent("endUpdataSource", {{"duration", TickCount()}});
  if (status == 0) GlobalSDKAdapter::QuitGame();
  else Application::Quit(status);
}

FrameTask AppHotUpdateDownloadHandler::WaitToRetry(RetryBackoff& backoff) {
  if (backoff.failures() == 0) co_return;
  FrameTask waiting = backoff.Wait([](int64_t left) {
    if (auto* form = HotUpdateForm::Instance()) form->SetRetryWait(left);
  });
  co_await waiting;
}

// ---- unzip ----

void AppHotUpdateDownloadHandler::UnzipOnWorker(const std::string& assetName, std::shared_ptr<const MappedFile> data,
                                                std::string dir) {
  const size_t size = data ? data->size() : 0;
  Log::Info(Format("[GameEntry]: {0}下载到的数据长度为：{1}", assetName, static_cast<int64_t>(size)));
  auto pending = pendingUnzip_;
  auto failures = unzipFailures_;
  std::string password = Settings().zipPassword;
  UnzipBounds bounds{.maxBytes = ListedBytes(assetName)};
  auto job = [pending, failures, data = std::move(data), dir = std::move(dir), password = std::move(password),
              assetName, bounds]() mutable {
    DecompressCallback callback(assetName, nullptr);
    // A folder that did not unpack counts as failed with this cause; hashing its leftovers
    // would only report empty files, and they would keep the room that the next try needs.
    if (auto unpacked = Zip::DecompressFile(data.get(), dir, &callback, password, &bounds); !unpacked) {
      Log::Error("[GameEntry]: unpacking " + assetName + " failed: " + unpacked.error().text);
      DeleteDataFolder(dir);
      std::lock_guard lock(failures->mutex);
      failures->byFolder.insert_or_assign(assetName, std::move(unpacked).error());
    }
    Log::Info("[GameEntry]: 解压" + assetName + "完成！");
    if (pending->fetch_sub(1) == 1) Engine::Get().Wake();  // the loop polls for the last one
  };
  // At low priority: the next folder's transfer and the frames go first, the unpacking takes
  // what processors are left. An archive large enough to be unpacked in slices spreads over the
  // whole pool anyway; it goes straight there.
  auto dropped = [pending] { pending->fetch_sub(1); };  // shutting down: nothing will unpack it
  if (unzipGate_ && size < Zip::GetParallelUnzipThreshold()) {
    unzipGate_->Submit(std::move(job), dropped);
  } else if (!BackgroundWorkers().Submit(std::move(job))) {
    dropped();
  }
}

int64_t AppHotUpdateDownloadHandler::ListedBytes(const std::string& assetName) const {
  int64_t total = 0;
  for (const auto& folder : serverHotUpdateConfig.AllNormalAssets) {
    if (folder.AssetName != assetName) continue;
    for (const auto& f : folder.MD5Codes) {
      if (f.fileSize > 0 && total <= INT64_MAX - f.fileSize) total += f.fileSize;
    }
  }
  return total > 0 ? total : -1;
}

size_t AppHotUpdateDownloadHandler::UnzipsBesideTransfers() {
  // Half of the background workers but at least one: 8 workers give 4, a single worker gives 1.
  return std::max<size_t>(1, BackgroundWorkers().size() / 2);
}

bool AppHotUpdateDownloadHandler::DecompressCallback::PreUnzip(const ZipEntry& entry) {
  Log::Info("[GameEntry] : unzip " + entry.Name);
  return true;
}

void AppHotUpdateDownloadHandler::DecompressCallback::PostUnzip(const ZipEntry& entry) {
  Log::Info("[GameEntry]: unzip finished : " + entry.Name);
}

void AppHotUpdateDownloadHandler::DecompressCallback::FinishAllUnzip(bool result) {
  // May be empty: UnzipOnWorker passes nullptr and tracks completion through pendingUnzip_
  // instead.
  if (finishedAction) finishedAction();
  Log::Info(Format("{0} unzip finished : {1}", assetName, BoolText(result)));
}

}  // namespace Framework::Inner
