// Downloading the queued asset folders, unpacking them on worker threads, verifying them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <utility>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/archive_failure_notes.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/archive_url.h"
#include "ferry/net/dns_resolve_util.h"
#include "ferry/net/http_dns_type_define.h"
#include "ferry/net/download.h"
#include "ferry/net/md5.h"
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
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {

std::string FillUrl(const std::string& pattern, const std::string& folderName) {
  return ArchiveUrl(pattern, folderName);
}

bool ModeIs(int32_t mode) { return DNSResolveUtil::HttpDNSType_FileDownload() == mode; }

// Bound on back-to-back failed lookups when every download goes through DNS-over-HTTPS first.
int32_t LookupFailureLimit() {
  const Json& raw = Settings().raw;
  auto it = raw.find("httpDnsLookupFailureLimit");
  if (it != raw.end() && it->is_number_integer() && it->get<int64_t>() > 0 && it->get<int64_t>() <= INT32_MAX)
    return static_cast<int32_t>(it->get<int64_t>());
  return 6;
}

int MaxParallelDownloads() { return std::max(1, Settings().maxParallelDownloads); }

}  // namespace

// Shared by the lanes of one parallel run and its progress display.
struct AppHotUpdateDownloadHandler::ParallelRun {
  size_t foldersTotal = 0;
  size_t foldersDone = 0;
  uint64_t bytesTotal = 0;
  uint64_t bytesDone = 0;  // of the folders done
  std::vector<std::weak_ptr<Attempt>> active;
  // A failure's dialog is up: the other transfers are paused, and whatever else failed meanwhile
  // waits for the same answer.
  bool halted = false;
  std::vector<std::function<void()>> retryWithAnswer;
};

struct AppHotUpdateDownloadHandler::Attempt {
  AssetHotUpdateData updateData;
  SuccessAction successAction;
  bool isReTry = false;
  std::string assetName;
  std::string url;
  std::string ipBaseUrl;
  std::string host;
  std::string fileDir;
  std::string continueFilePath;
  bool isDownloadOver = false;
  bool isDownloadSuccess = false;
  std::shared_ptr<DownloadMachine> job;
  float counter = 0;
  uint64_t downloadedLengthCache = 0;
};

DownloadProgress AppHotUpdateDownloadHandler::downloadProgress() const {
  DownloadProgress p = progress_;
  for (const auto& weak : receiving_)
    if (auto a = weak.lock(); a && a->job && !a->isDownloadOver) p.bytesDone += a->job->EverDownloadDataLength();
  return p;
}

// ---- unzip ----

bool AppHotUpdateDownloadHandler::DecompressCallback::PreUnzip(const ZipEntry& entry) {
  Log::Info("[GameEntry] : unzip " + entry.Name);
  return true;
}

void AppHotUpdateDownloadHandler::DecompressCallback::PostUnzip(const ZipEntry& entry) {
  Log::Info("[GameEntry]: unzip finished : " + entry.Name);
}

void AppHotUpdateDownloadHandler::DecompressCallback::FinishAllUnzip(bool result) {
  if (finishedAction) finishedAction();
  Log::Info(Format("{0} unzip finished : {1}", assetName, BoolText(result)));
}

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
  return std::max<size_t>(1, BackgroundWorkers().size() / 2);
}

// ---- the loop ----

void AppHotUpdateDownloadHandler::TryDownloadAllNeedDownloadAssets(int64_t needDiskSpaceSize) {
  // Whole megabytes rounded up, in integers: a float of a huge sum does not fit any int, and a
  // negative one asks for nothing.
  constexpr int64_t kMegabyte = int64_t{1} << 20;
  const int64_t need = needDiskSpaceSize <= 0 ? 0 : needDiskSpaceSize / kMegabyte + (needDiskSpaceSize % kMegabyte != 0);
  std::optional<int64_t> freeMb = FreeDiskSpaceMegabytes(Application::persistentDataPath());
  if (!freeMb) Log::Warning("[GameEntry]: free disk space unknown");
  int64_t free = freeMb.value_or(INT32_MAX);
  Log::Info(Format("[GameEntry]: 检测磁盘空间状态，剩余：{0}M, 需要：{1}", free, need * 2));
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
  pendingUnzip_->store(static_cast<int32_t>(downloadingAssets.size()));
  if (!unzipGate_) unzipGate_ = JobGate::Create(BackgroundWorkers(), UnzipsBesideTransfers());
  unzipGate_->SetLimit(UnzipsBesideTransfers());
  {
    std::lock_guard lock(unzipFailures_->mutex);
    unzipFailures_->byFolder.clear();
  }
  progress_ = {};
  progress_.foldersTotal = downloadingAssets.size();
  for (const auto& entry : downloadingAssets) progress_.bytesTotal += static_cast<uint64_t>(std::max<int64_t>(0, entry.AssetSize));
  receiving_.clear();
  // dir is data folder / AssetName.
  SuccessAction successAction = [this](const std::shared_ptr<const MappedFile>& data, const std::string& dir) {
    progress_.bytesDone += data ? data->size() : 0;
    ++progress_.foldersDone;
    UnzipOnWorker(fs::path(dir).filename().string(), data, dir);
  };
  if (MaxParallelDownloads() > 1 && downloadingAssets.size() > 1) {
    FrameTask all = DownloadInParallel_IE(successAction);
    co_await all;
  } else {
    FrameTask lane = DownloadLane_IE(successAction);
    co_await lane;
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

FrameTask AppHotUpdateDownloadHandler::DownloadLane_IE(SuccessAction successAction) {
  while (!downloadingAssets.empty()) {
    // Moved, not copied, all the way into the attempt: a folder lists thousands of files.
    AssetHotUpdateData entry = std::move(downloadingAssets.front());
    downloadingAssets.pop_front();
    lookupFailures_ = 0;
    // Nested tasks are made in a statement of their own throughout: g++ 12 destroys argument
    // temporaries inside a co_await expression twice.
    if (ModeIs(HttpDNSTypeDefine::Always)) {
      FrameTask next = ReqeustResolveHots(std::move(entry), successAction, false);
      co_await next;
    } else {
      FrameTask next = DownloadSingleZipFile(std::move(entry), successAction, false);
      co_await next;
    }
  }
}

namespace {

struct StopLanesOnExit {
  std::vector<TaskHandle> lanes;
  ~StopLanesOnExit() {
    for (const auto& lane : lanes) lane.Stop();
  }
};

}  // namespace

FrameTask AppHotUpdateDownloadHandler::DownloadInParallel_IE(SuccessAction successAction) {
  auto run = std::make_shared<ParallelRun>();
  run->foldersTotal = downloadingAssets.size();
  for (const auto& entry : downloadingAssets) run->bytesTotal += static_cast<uint64_t>(entry.AssetSize);
  parallel_ = run;
  SuccessAction counted = [run, successAction](const std::shared_ptr<const MappedFile>& data, const std::string& dir) {
    run->bytesDone += data ? data->size() : 0;
    ++run->foldersDone;
    successAction(data, dir);
  };
  HotUpdateForm* form = HotUpdateForm::Instance();
  auto received = [&run] {
    uint64_t done = run->bytesDone;
    for (const auto& weak : run->active)
      if (auto a = weak.lock(); a && a->job && !a->isDownloadOver) done += a->job->EverDownloadDataLength();
    return done;
  };
  auto show = [&](uint64_t done, float speed) {
    form->SetLoadingHint(Format("{0}{1}/{2}...  {3:0.00}M/{4:0.00}M...{5:0.00}M/s",
                                PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_581"),
                                static_cast<int64_t>(run->foldersDone), static_cast<int64_t>(run->foldersTotal),
                                static_cast<float>(done) / 1024 / 1024, static_cast<float>(run->bytesTotal) / 1024 / 1024,
                                speed));
  };
  StopLanesOnExit lanes;
  const size_t count = std::min<size_t>(static_cast<size_t>(MaxParallelDownloads()), downloadingAssets.size());
  for (size_t i = 0; i < count; ++i) lanes.lanes.push_back(GameEntry::Instance()->StartCoroutine(DownloadLane_IE(counted)));
  form->SetFunnyWordsStatus(false);
  uint64_t shown = received();
  show(shown, 0);
  float counter = 0;
  while (std::any_of(lanes.lanes.begin(), lanes.lanes.end(), [](const TaskHandle& h) { return h.Running(); })) {
    std::erase_if(run->active, [](const std::weak_ptr<Attempt>& a) { return a.expired(); });
    const uint64_t done = received();
    counter += static_cast<float>(Engine::Get().deltaTime());
    if (counter >= 0.5f) {
      counter -= 0.5f;
      show(done, static_cast<float>(done - std::min(done, shown)) / 1024 / 1024 * 2);
      shown = done;
    }
    if (run->bytesTotal > 0)
      form->SetProgress(std::min(1.0f, static_cast<float>(static_cast<double>(done) / static_cast<double>(run->bytesTotal))));
    co_await NextFrame();
  }
  parallel_.reset();
}

// ---- one attempt ----

// Hides the rolling phrase, shows the attempt's first download line and starts its state.
std::shared_ptr<AppHotUpdateDownloadHandler::Attempt> AppHotUpdateDownloadHandler::NewAttempt(
    AssetHotUpdateData updateData, SuccessAction successAction, bool isReTry) {
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetFunnyWordsStatus(false);
  // In parallel the screen shows all folders at once (DownloadInParallel_IE).
  if (!parallel_) form->SetLoadingHint(Format("{0}{1}...  {2}M/{3:0.00}M...{4}M/s",
                              PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_581"), updateData.AssetName, 0,
                              static_cast<float>(updateData.AssetSize) / 1024 / 1024, 0));
  auto a = std::make_shared<Attempt>();
  a->assetName = updateData.AssetName;
  a->updateData = std::move(updateData);
  a->successAction = std::move(successAction);
  a->isReTry = isReTry;
  return a;
}

std::string AppHotUpdateDownloadHandler::ZipTempPath(const AssetHotUpdateData& folder) {
  return DataPath("Temp/" + folder.AssetName + ".temp");
}

FrameTask AppHotUpdateDownloadHandler::DownloadSingleZipFile(AssetHotUpdateData updateData, SuccessAction successAction,
                                                             bool isReTry) {
  auto a = NewAttempt(std::move(updateData), std::move(successAction), isReTry);
  const AssetHotUpdateData& folder = a->updateData;
  a->url = FillUrl(folder.DownloadUrl, folder.FolderName);
  if (isReTry) {
    Log::Info("[GameEntry]: 切换CDN重试下载当前资源" + folder.AssetName);
    a->url = FillUrl(folder.DownloadUrl_Backup, folder.FolderName);
  }
  a->continueFilePath = ZipTempPath(folder);
  FrameTask attempt = RunAttempt(a, false);
  co_await attempt;
}

FrameTask AppHotUpdateDownloadHandler::DownLoadSingleZipFileByHttps(AssetHotUpdateData updateData, std::string url,
                                                                    std::string ipBaseUrl, std::string host,
                                                                    SuccessAction successAction, bool isReTry) {
  Log::Info("[GameEntry] DownLoadSingleZipFileByHttps " + updateData.AssetName + " " + url + " " + ipBaseUrl + " " + host);
  auto a = NewAttempt(std::move(updateData), std::move(successAction), isReTry);
  a->url = std::move(url);
  a->ipBaseUrl = std::move(ipBaseUrl);
  a->host = std::move(host);
  a->continueFilePath = DataPath("Temp/" + a->assetName + "_https.temp");
  FrameTask attempt = RunAttempt(a, true);
  co_await attempt;
}

FrameTask AppHotUpdateDownloadHandler::RunAttempt(std::shared_ptr<Attempt> a, bool https) {
  {
    FrameTask waiting = WaitToRetry(archiveBackoff_[a->assetName]);
    co_await waiting;
  }
  // A parallel run that waits for the player's answer to a failure starts nothing new meanwhile.
  while (parallel_ && parallel_->halted) co_await NextFrame();
  a->fileDir = DataPath(a->assetName);
  std::error_code ec;
  if (fs::is_directory(a->fileDir, ec)) DeleteFilesDirectlyIn(a->fileDir);
  a->isDownloadOver = a->isDownloadSuccess = false;
  fileDownloadRetryTime[a->assetName] += 1;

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
  } else {
    auto job = Download::Instance()->DownloadZipFile(a->url, a->continueFilePath, onSuccess, onFail);
    a->job = job;
    // One folder after another: the next folder's HEAD goes out now, so that its GET can follow
    // this one's at once. Not behind a folder that has already ended.
    const auto& running = Download::Instance()->allLoadingMachines();
    const bool ended = std::find(running.begin(), running.end(), job) == running.end();
    if (!ended && !parallel_ && !downloadingAssets.empty() && !ModeIs(HttpDNSTypeDefine::Always)) {
      const AssetHotUpdateData& next = downloadingAssets.front();
      Download::Instance()->LookAhead(FillUrl(next.DownloadUrl, next.FolderName), ZipTempPath(next), job);
    }
  }
  a->counter = 0;
  a->downloadedLengthCache = 0;
  std::erase_if(receiving_, [](const std::weak_ptr<Attempt>& w) { return w.expired(); });
  receiving_.push_back(a);
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetFunnyWordsStatus(false);
  const bool ownsScreen = !parallel_;
  if (parallel_) parallel_->active.push_back(a);

  while (true) {
    if (a->isDownloadOver && a->isDownloadSuccess) co_return;
    if (a->isDownloadOver) break;
    a->counter += static_cast<float>(Engine::Get().deltaTime());
    if (ownsScreen && a->counter >= 0.5f && a->job) {
      a->counter -= 0.5f;
      uint64_t done = a->job->EverDownloadDataLength();
      form->SetLoadingHint(Format("{0}{1}...  {2:0.00}M/{3:0.00}M...{4:0.00}M/s",
                                  PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_581"), a->assetName,
                                  static_cast<float>(done) / 1024 / 1024,
                                  static_cast<float>(a->job->GetNeedDownloadDataLength()) / 1024 / 1024,
                                  static_cast<float>(done - std::min(done, a->downloadedLengthCache)) / 1024 / 1024 * 2));
      a->downloadedLengthCache = done;
    }
    if (ownsScreen && a->job) form->SetProgress(a->job->GetDownloadProgress());
    // The job's outcome arrives while frame tasks resume; looking again at the end of the frame
    // lets the next attempt or folder start in that same frame instead of one later.
    co_await WaitForEndOfFrame();
  }
  // Failed, and the player asked for another try.
  a->job.reset();
  if (https) {
    if (ModeIs(HttpDNSTypeDefine::Always)) {
      FrameTask next = ReqeustResolveHots(a->updateData, a->successAction, !a->isReTry);
      co_await next;
    } else {
      FrameTask next = DownloadSingleZipFile(a->updateData, a->successAction, !a->isReTry);
      co_await next;
    }
  } else {
    if (ModeIs(HttpDNSTypeDefine::Normal)) {
      FrameTask next = ReqeustResolveHots(a->updateData, a->successAction, a->isReTry);
      co_await next;
    } else {
      FrameTask next = DownloadSingleZipFile(a->updateData, a->successAction, !a->isReTry);
      co_await next;
    }
  }
}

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
  std::function<void()> onRetry = retry;
  if (auto run = parallel_) {
    if (run->halted) {
      // One dialog speaks for every failure until the player answers it.
      run->retryWithAnswer.push_back(retry);
      return;
    }
    // The others wait, keeping what they have, until the player has answered.
    run->halted = true;
    Download::Instance()->OnApplicationPause(true);
    onRetry = [run, retry] {
      retry();
      auto others = std::move(run->retryWithAnswer);
      run->retryWithAnswer.clear();
      for (auto& r : others) r();
      run->halted = false;
      Download::Instance()->OnApplicationPause(false);
    };
  }
  if (error.category == ferry::platform::ErrorCategory::Storage) {
    // Another try over the network cannot help a full disk: the player needs room first.
    Log::Error("[GameEntry]: " + a->assetName + " cannot be stored: " + error.text);
    if (error.Is(ferry::platform::ErrorCategory::Storage, ferry::platform::StorageCode::Full)) {
      PopoutHintForm::Instance()->Show(
          "SYSTEM_578", "SYSTEM_536", "", [this] { QuitAfterDownloadFailure(); }, nullptr, false);
    } else {
      // Room would not help either: the storage itself refuses the data.
      PopoutHintForm::Instance()->ShowLiteral(
          "游戏数据无法写入存储。\nThe game's data cannot be written to storage: " + error.text, "退出 / Quit",
          [this] { QuitAfterDownloadFailure(); });
    }
    return;
  }
  PopoutHintForm::Instance()->Show(
      "SYSTEM_582", "SYSTEM_535", "SYSTEM_536", onRetry, [this] { QuitAfterDownloadFailure(); }, true);
}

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

// ---- DNS-over-HTTPS route ----

FrameTask AppHotUpdateDownloadHandler::WaitToRetry(RetryBackoff& backoff) {
  if (backoff.failures() == 0) co_return;
  FrameTask waiting = backoff.Wait([](int64_t left) {
    if (auto* form = HotUpdateForm::Instance()) form->SetRetryWait(left);
  });
  co_await waiting;
}

FrameTask AppHotUpdateDownloadHandler::ReqeustResolveHots(AssetHotUpdateData updateData, SuccessAction successAction,
                                                          bool isReTry) {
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
  const bool resolved = lookup->resolved;
  const std::string ipBaseUrl = lookup->ipBaseUrl;
  const std::string resolveError = lookup->resolveError;
  if (resolved) {
    backoff.Succeeded();
    lookupFailures_ = 0;
    FrameTask next = DownLoadSingleZipFileByHttps(std::move(updateData), url, ipBaseUrl, host, successAction, isReTry);
    co_await next;
    co_return;
  }
  Log::Error("[GameEntry] ReqeustResolveError " + url + " " + resolveError + " ");
  backoff.Failed();
  if (!ModeIs(HttpDNSTypeDefine::Always)) {
    FrameTask next = DownloadSingleZipFile(std::move(updateData), successAction, !isReTry);
    co_await next;
    co_return;
  }
  // Without a bound this would retry at full speed for ever, with the player told nothing.
  ++lookupFailures_;
  if (lookupFailures_ >= LookupFailureLimit()) {
    lookupFailures_ = 0;
    auto answered = std::make_shared<bool>(false);
    PopoutHintForm::Instance()->Show(
        "SYSTEM_582", "SYSTEM_535", "SYSTEM_536", [answered] { *answered = true; },
        [this] { QuitAfterDownloadFailure(); },
        true);
    while (!*answered) co_await NextFrame();
  }
  FrameTask next = ReqeustResolveHots(updateData, successAction, !isReTry);
  co_await next;
}

}  // namespace Framework::Inner
