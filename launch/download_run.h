#pragma once
// One run of the download loop (DownloadAllNeedDownloadAssets_IE): the queued folders are taken
// from the front of the queue, one after another or, with maxParallelDownloads above 1, by lanes
// side by side. Each folder is fetched by attempts until one succeeds; after a failed attempt the
// route table (download_route.h) says where the next one goes. An arrived archive goes to the
// unzip workers at once and the lane takes the next folder.
//
// One folder at a time, each attempt shows its own line on the progress screen. In lanes the run
// shows one line for all of them, and a failure's dialog pauses the other transfers until the
// player answers; whatever else fails meanwhile waits for the same answer.
// Main thread only. Internal to the orchestrator.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/download_line.h"
#include "ferry/platform/frame_task.h"

namespace Framework::Inner {

// One transfer attempt of one folder's archive, over either route.
struct AppHotUpdateDownloadHandler::Attempt {
  SuccessAction successAction;
  bool isReTry = false;
  std::string assetName;
  std::string url;  // the host-named address
  std::string ipBaseUrl;
  std::string host;
  std::string fileDir;
  std::string continueFilePath;
  bool isDownloadOver = false;
  bool isDownloadSuccess = false;
  std::shared_ptr<DownloadMachine> job;
  DownloadLine line;
};

class AppHotUpdateDownloadHandler::DownloadRun : public std::enable_shared_from_this<DownloadRun> {
 public:
  // Takes its folders from the handler's downloadingAssets, which holds them now.
  explicit DownloadRun(AppHotUpdateDownloadHandler& handler);

  // Until the queue is empty and every lane has ended.
  ferry::platform::FrameTask FetchAll_IE();

  bool inLanes() const { return lanes_ > 1; }
  // A lane's failure dialog is open: no new attempt starts.
  bool halted() const { return halted_; }
  DownloadProgress progress() const;
  // The attempt's bytes count in the progress until it has an outcome.
  void Track(const std::shared_ptr<Attempt>& attempt);
  // The dialog's answer for a failed attempt whose retry is `retry`. In lanes the first failure
  // pauses the other transfers and its answer retries every failure up to then; those later
  // failures get nothing, and show no dialog of their own.
  std::function<void()> AnswerFor(std::function<void()> retry);

 private:
  ferry::platform::FrameTask Lane_IE();
  ferry::platform::FrameTask FetchFolder_IE(AssetHotUpdateData folder);
  // The run's line and bar, until the last lane has ended.
  ferry::platform::FrameTask ShowLanes_IE(const std::vector<ferry::platform::TaskHandle>& lanes);
  void Arrived(const std::shared_ptr<const MappedFile>& data, const std::string& dir);
  uint64_t Received() const;

  AppHotUpdateDownloadHandler& handler_;
  size_t lanes_ = 1;
  DownloadProgress progress_;  // bytesDone: of the archives that arrived
  std::vector<std::weak_ptr<Attempt>> receiving_;
  bool halted_ = false;
  std::vector<std::function<void()>> retryWithAnswer_;
};

}  // namespace Framework::Inner
