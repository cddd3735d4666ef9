/*
 * Starts download jobs and keeps each in allLoadingMachines_ until it reports its end through
 * OnSingleMachineLoadOver. The Download calls pack their handlers into an argument object, build a
 * machine around it and pass it to StartMachine. Beside the list there is one look-ahead slot,
 * made of ahead_ and the three fields that say what it was sent for; LookAhead fills it and
 * DownloadZipFile takes it over when the URL matches. Pausing and quitting empty the slot's
 * requests and pause the jobs.
 */
#include "ferry/net/download.h"

#include <algorithm>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/uri.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;

namespace {

// Keeps the job alive for as long as one of its tasks runs, also after it left the list.
FrameTask Hold([[maybe_unused]] std::shared_ptr<DownloadMachine> keep, FrameTask inner) {
  // Locals are destroyed before parameters, so the inner task, which works on the machine, is gone
  // before keep can release it.
  FrameTask task = std::move(inner);
  co_await task;
}

}  // namespace

void Download::Init(bool isOverWrite) {
  // A repeated Init(false) changes nothing; Init(true) puts the default back to 1.
  if (isOverWrite || !isInitOver_) {
    defaultMaxRequestTime_ = 1;
    isInitOver_ = true;
  }
}

void Download::EnsureInit() {
  if (!isInitOver_) Init(false);
}

void Download::DownloadFile(const std::string& url, WebRequestHandler successHandler, WebRequestHandler failRequest) {
  EnsureInit();
  auto args = std::make_shared<FileDownloadArgs>(url, defaultMaxRequestTime_);
  args->SuccessHandler = std::move(successHandler);
  args->FailHandler = std::move(failRequest);
  StartMachine(std::make_shared<FileDownloadMachine>(std::move(args)));
}

void Download::DownloadAssetBundle(const std::string& url, WebRequestHandler successHandler,
                                   WebRequestHandler failRequest) {
  EnsureInit();
  auto args = std::make_shared<AssetBundleDownloadArgs>(url, defaultMaxRequestTime_);
  args->SuccessHandler = std::move(successHandler);
  args->FailHandler = std::move(failRequest);
  StartMachine(std::make_shared<AssetBundleDownloadMachine>(std::move(args)));
}

std::shared_ptr<ZipDownloadMachine> Download::DownloadZipFile(const std::string& url,
                                                              const std::string& continueFilePath,
                                                              FileBytesHandler successHandler,
                                                              DownloadFailHandler failRequest) {
  EnsureInit();
  auto args = std::make_shared<ZipDownloadArgs>(url, defaultMaxRequestTime_, continueFilePath);
  args->SuccessHandler = std::move(successHandler);
  args->FailHandler = std::move(failRequest);
  auto machine = std::make_shared<ZipDownloadMachine>(std::move(args));
  // The URL alone decides whether the head request is reused; the temporary file is checked
  // separately for the body request.
  if (ahead_.head && aheadUrl_ == url) {
    // Early file work done for another temporary file is not this job's.
    if (ahead_.get && aheadPath_ != continueFilePath) {
      // Moves the body request and its early file work into a holder without a head, so that
      // dropping them leaves the head for this job. Sent ahead for "a.tmp" and now wanted for
      // "b.tmp", the job gets the head and asks for the body itself.
      ZipDownloadMachine::SentAhead getOnly{nullptr, std::move(ahead_.get), std::move(ahead_.early)};
      ZipDownloadMachine::Drop(getOnly);
    }
    machine->UseSentAhead(std::move(ahead_));
    // A moved-from object need not be empty, and a head left in it would make the next call with
    // this URL take the slot again.
    ahead_ = {};
    aheadUrl_.clear();
    aheadPath_.clear();
    aheadBehind_.reset();
  }
  // Comes after UseSentAhead so that the machine already has the early requests when its Start is
  // called.
  StartMachine(machine);
  return machine;
}

std::shared_ptr<HttpsDownloadMachine> Download::DownloadFileByHttps(const std::string& url,
                                                                  const std::string& continueFilePath,
                                                                  FileBytesHandler successHandler,
                                                                  DownloadFailHandler failRequest) {
  EnsureInit();
  auto args = std::make_shared<HttpsDownloadArgs>(url, defaultMaxRequestTime_, continueFilePath);
  return DownloadFileByHttps(args, std::move(successHandler), std::move(failRequest));
}

std::shared_ptr<HttpsDownloadMachine> Download::DownloadFileByHttps(const std::shared_ptr<HttpsDownloadArgs>& args,
                                                                  FileBytesHandler successHandler,
                                                                  DownloadFailHandler failRequest) {
  EnsureInit();
  // Replaces handlers the caller may have put into args, even with empty ones.
  args->SuccessHandler = std::move(successHandler);
  args->FailHandler = std::move(failRequest);
  auto machine = std::make_shared<HttpsDownloadMachine>(args);
  StartMachine(machine);
  return machine;
}

void Download::LookAhead(const std::string& url, const std::string& continueFilePath,
                         const std::shared_ptr<ZipDownloadMachine>& behind) {
  const std::shared_ptr<DownloadMachine> behindJob = behind;
  // Asking again for the same thing keeps the requests already under way. If the job in front has
  // since been destroyed, lock() gives null, which matches only a call without such a job.
  if (ahead_.head && aheadUrl_ == url && aheadPath_ == continueFilePath && aheadBehind_.lock() == behindJob) return;
  // There is one slot, so the old requests go first; an address that is not http or https then
  // leaves it unused.
  DropLookAhead();
  if (const std::string scheme = ferry::platform::UriScheme(url); scheme != "http" && scheme != "https") return;
  ahead_ = ZipDownloadMachine::SendAhead(url, continueFilePath, behind ? behind->BodyRequest() : nullptr);
  aheadUrl_ = url;
  aheadPath_ = continueFilePath;
  aheadBehind_ = behindJob;
}

void Download::DropLookAhead() {
  ZipDownloadMachine::Drop(ahead_);
  aheadUrl_.clear();
  aheadPath_.clear();
  aheadBehind_.reset();
}

void Download::StartMachine(const std::shared_ptr<DownloadMachine>& machine) {
  // Listed before it starts, so a job that ends during its first step is found and removed by
  // OnSingleMachineLoadOver.
  allLoadingMachines_.push_back(machine);
  machine->AdoptTask(StartCoroutine(Hold(machine, machine->Start())));
}

void Download::OnSingleMachineLoadOver(DownloadMachine* machine, bool succeeded) {
  // A body request lined up behind a failed job is given up, while a head on its own stays. The
  // test stands before the erase, which may release the last owner and make lock() return null.
  if (!succeeded && ahead_.get && aheadBehind_.lock().get() == machine) DropLookAhead();
  auto it = std::find_if(allLoadingMachines_.begin(), allLoadingMachines_.end(),
                         [machine](const auto& m) { return m.get() == machine; });
  if (it != allLoadingMachines_.end()) allLoadingMachines_.erase(it);
}

void Download::OnApplicationPause(bool paused) {
  if (paused) DropLookAhead();
  auto machines = allLoadingMachines_;  // a job may leave the list meanwhile
  for (const auto& m : machines) {
    if (paused) {
      m->OnAppPause();
    } else {
      // Resuming creates a new task, which needs its own Hold to keep the machine alive.
      m->AdoptTask(StartCoroutine(Hold(m, m->OnAppResume())));
    }
  }
}

void Download::OnApplicationQuit() {
  DropLookAhead();
  // Iterates over a copy for the same reason as OnApplicationPause: pausing a job may change the
  // list.
  auto machines = allLoadingMachines_;
  for (const auto& m : machines) m->OnAppPause();
}

}  // namespace Framework::Inner
