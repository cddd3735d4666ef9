#pragma once
// DownloadMachine: one transfer from its start to its single terminal outcome. The manager lists
// a job, runs its Start task and forwards the app's pause and resume to it; the job leaves the
// list (OnDownloadFinished) just before it calls its one callback.

#include <cstdint>
#include <memory>
#include <vector>

#include "ferry/net/resume_file.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/web_request.h"

namespace Framework::Inner {

class Download;

class DownloadMachine : public std::enable_shared_from_this<DownloadMachine> {
 public:
  virtual ~DownloadMachine();
  DownloadMachine(const DownloadMachine&) = delete;
  DownloadMachine& operator=(const DownloadMachine&) = delete;

  // A run: the attempt counter starts again and the job's attempts run to their end.
  ferry::platform::FrameTask Start();

  uint64_t GetPreFrameDownloadDataLength() const { return preFrameDownloadDataLength; }
  uint64_t EverDownloadDataLength() const { return alreadyDownloadLength; }
  int64_t GetNeedDownloadDataLength() const { return needDownloadDataLength; }
  // The current engine request's progress (0..1); 0 without one.
  float GetDownloadProgress() const;

  virtual void OnAppPause() {}
  virtual ferry::platform::FrameTask OnAppResume();

 protected:
  DownloadMachine() = default;

  // One attempt; on failure it decides itself whether another one follows.
  virtual ferry::platform::FrameTask Load_IE() = 0;
  void OnDownloadFinished(bool succeeded = true);

  // Attempt start: both counters and the poll memory go back to 0.
  void ResetCounters();
  // Polls at once and then once per frame until the request is done, updating the counters
  // before each look at the result.
  ferry::platform::FrameTask PollRequest(std::shared_ptr<ferry::platform::WebRequest> polled);
  // Ends every task the manager runs for this job where it waits (the attempt at a pause).
  void StopRunningTasks();

  int32_t requestTime = 0;
  uint64_t preFrameDownloadDataLength = 0;
  std::shared_ptr<ferry::platform::WebRequest> request;
  uint64_t alreadyDownloadLength = 0;
  int64_t needDownloadDataLength = 0;
  std::shared_ptr<ResumeFile> fileStream;
  bool isDownloading = false;

 private:
  friend class Download;
  void AdoptTask(const ferry::platform::TaskHandle& task);

  uint64_t pollMemory_ = 0;
  std::vector<ferry::platform::TaskHandle> tasks_;
};

}  // namespace Framework::Inner
