#include "ferry/launch/download_run.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "ferry/launch/download_route.h"
#include "ferry/launch/game_entry.h"
#include "ferry/net/dns_resolve_util.h"
#include "ferry/net/download.h"
#include "ferry/net/http_dns_type_define.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/ui/hot_update_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

int32_t FileDownloadMode() { return DNSResolveUtil::HttpDNSType_FileDownload(); }

size_t LaneCount(size_t folders) {
  const size_t allowed = static_cast<size_t>(std::max(1, Settings().maxParallelDownloads));
  return allowed > 1 && folders > 1 ? std::min(allowed, folders) : 1;
}

struct StopLanesOnExit {
  std::vector<TaskHandle> lanes;
  ~StopLanesOnExit() {
    for (const auto& lane : lanes) lane.Stop();
  }
};

}  // namespace

AppHotUpdateDownloadHandler::DownloadRun::DownloadRun(AppHotUpdateDownloadHandler& handler)
    : handler_(handler), lanes_(LaneCount(handler.downloadingAssets.size())) {
  progress_.foldersTotal = handler.downloadingAssets.size();
  for (const auto& entry : handler.downloadingAssets)
    progress_.bytesTotal += static_cast<uint64_t>(std::max<int64_t>(0, entry.AssetSize));
}

FrameTask AppHotUpdateDownloadHandler::DownloadRun::FetchAll_IE() {
  if (!inLanes()) {
    FrameTask lane = Lane_IE();
    co_await lane;
    co_return;
  }
  StopLanesOnExit lanes;
  for (size_t i = 0; i < lanes_; ++i) lanes.lanes.push_back(GameEntry::Instance()->StartCoroutine(Lane_IE()));
  FrameTask showing = ShowLanes_IE(lanes.lanes);
  co_await showing;
}

FrameTask AppHotUpdateDownloadHandler::DownloadRun::Lane_IE() {
  auto keep = shared_from_this();  // a lane runs on its own, beside the task that started it
  std::deque<AssetHotUpdateData>& queue = handler_.downloadingAssets;
  while (!queue.empty()) {
    // Moved, not copied, all the way into the attempts: a folder lists thousands of files.
    AssetHotUpdateData folder = std::move(queue.front());
    queue.pop_front();
    handler_.lookupFailures_ = 0;
    // Nested tasks are made in a statement of their own throughout: g++ 12 destroys argument
    // temporaries inside a co_await expression twice.
    FrameTask fetching = FetchFolder_IE(std::move(folder));
    co_await fetching;
  }
}

FrameTask AppHotUpdateDownloadHandler::DownloadRun::FetchFolder_IE(AssetHotUpdateData folder) {
  SuccessAction arrived = [this](const std::shared_ptr<const MappedFile>& data, const std::string& dir) {
    Arrived(data, dir);
  };
  ArchiveStep step = FirstArchiveStep(FileDownloadMode());
  for (;;) {
    std::optional<ArchiveFailure> failed;
    if (step.route == ArchiveRoute::Lookup) {
      FrameTask attempt = handler_.ReqeustResolveHots(folder, arrived, step.isReTry, &failed);
      co_await attempt;
    } else {
      FrameTask attempt = handler_.DownloadSingleZipFile(folder, arrived, step.isReTry, &failed);
      co_await attempt;
    }
    if (!failed) co_return;
    if (*failed == ArchiveFailure::Lookup && FileDownloadMode() == HttpDNSTypeDefine::Always) {
      FrameTask asking = handler_.AskAfterFailedLookups_IE();
      co_await asking;
    }
    step = NextArchiveStep(FileDownloadMode(), *failed, step);
  }
}

FrameTask AppHotUpdateDownloadHandler::DownloadRun::ShowLanes_IE(const std::vector<TaskHandle>& lanes) {
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetFunnyWordsStatus(false);
  auto folders = [this] {
    return Format("{0}/{1}", static_cast<int64_t>(progress_.foldersDone), static_cast<int64_t>(progress_.foldersTotal));
  };
  const auto total = static_cast<int64_t>(progress_.bytesTotal);
  DownloadLine line(Received());
  form->SetLoadingHint(DownloadLine::Text(DownloadLine::Label(), folders(), Received(), total, 0));
  while (std::any_of(lanes.begin(), lanes.end(), [](const TaskHandle& h) { return h.Running(); })) {
    const uint64_t done = Received();
    if (auto since = line.Frame(static_cast<float>(Engine::Get().deltaTime()), done))
      form->SetLoadingHint(DownloadLine::Text(DownloadLine::Label(), folders(), done, total, *since));
    if (auto fill = DownloadLine::Fill(done, progress_.bytesTotal)) form->SetProgress(*fill);
    co_await NextFrame();
  }
}

void AppHotUpdateDownloadHandler::DownloadRun::Arrived(const std::shared_ptr<const MappedFile>& data,
                                                       const std::string& dir) {
  progress_.bytesDone += data ? data->size() : 0;
  ++progress_.foldersDone;
  handler_.UnzipOnWorker(fs::path(dir).filename().string(), data, dir);  // dir is data folder / AssetName
}

uint64_t AppHotUpdateDownloadHandler::DownloadRun::Received() const {
  uint64_t done = progress_.bytesDone;
  for (const auto& weak : receiving_)
    if (auto a = weak.lock(); a && a->job && !a->isDownloadOver) done += a->job->EverDownloadDataLength();
  return done;
}

DownloadProgress AppHotUpdateDownloadHandler::DownloadRun::progress() const {
  DownloadProgress p = progress_;
  p.bytesDone = Received();
  return p;
}

void AppHotUpdateDownloadHandler::DownloadRun::Track(const std::shared_ptr<Attempt>& attempt) {
  std::erase_if(receiving_, [](const std::weak_ptr<Attempt>& w) { return w.expired(); });
  receiving_.push_back(attempt);
}

std::function<void()> AppHotUpdateDownloadHandler::DownloadRun::AnswerFor(std::function<void()> retry) {
  if (!inLanes()) return retry;
  if (halted_) {
    retryWithAnswer_.push_back(std::move(retry));
    return nullptr;
  }
  // The others keep what they have while they wait.
  halted_ = true;
  Download::Instance()->OnApplicationPause(true);
  return [self = shared_from_this(), retry = std::move(retry)] {
    retry();
    for (auto& r : std::exchange(self->retryWithAnswer_, {})) r();
    self->halted_ = false;
    Download::Instance()->OnApplicationPause(false);
  };
}

}  // namespace Framework::Inner
