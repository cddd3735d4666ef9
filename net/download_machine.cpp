/*
 * Gives every job its run, its per-frame byte counters and the list of tasks that can be stopped.
 * Start sets the attempt counter to 0 and awaits the subclass's Load_IE, which can await
 * PollRequest for an engine request.
 */
#include "ferry/net/download_machine.h"

#include <algorithm>

#include "ferry/net/download.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
using ferry::platform::NextFrame;

DownloadMachine::~DownloadMachine() = default;

FrameTask DownloadMachine::Start() {
  requestTime = 0;
  isDownloading = true;
  co_await Load_IE();
}

float DownloadMachine::GetDownloadProgress() const {
  if (!request) return 0.0f;
  return std::max(0.0f, request->downloadProgress());
}

FrameTask DownloadMachine::OnAppResume() { co_await NextFrame{}; }

void DownloadMachine::OnDownloadFinished(bool succeeded) { Download::Instance()->OnSingleMachineLoadOver(this, succeeded); }

void DownloadMachine::ResetCounters() {
  preFrameDownloadDataLength = 0;
  alreadyDownloadLength = 0;
  // A new request counts from 0 again; measured against the old total, the unsigned subtraction in
  // PollRequest would wrap.
  pollMemory_ = 0;
}

FrameTask DownloadMachine::PollRequest(std::shared_ptr<ferry::platform::WebRequest> polled) {
  while (true) {
    // Done is read before the byte count, so the last pass still records the final bytes. Counts
    // of 0, 300 and 500 give frame figures of 0, 300 and 200.
    bool done = polled->IsDone();
    uint64_t received = polled->downloadedBytes();
    preFrameDownloadDataLength = received - pollMemory_;
    pollMemory_ = received;
    alreadyDownloadLength = received;
    if (done) co_return;
    co_await NextFrame{};
  }
}

void DownloadMachine::AdoptTask(const ferry::platform::TaskHandle& task) {
  std::erase_if(tasks_, [](const auto& t) { return !t.Running(); });
  if (task.Running()) tasks_.push_back(task);
}

void DownloadMachine::StopRunningTasks() {
  // The loop walks a local list, so a change to tasks_ during a Stop cannot invalidate it.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (const auto& t : tasks) t.Stop();
}

}  // namespace Framework::Inner
