#pragma once
// Downloads: the one place where the launcher starts file transfers.
//
// `Download` is a persistent singleton component. Each operation builds a job (a DownloadMachine)
// with its argument record, appends it to the list of running jobs and starts its run as a frame
// task owned by the manager; jobs run side by side, with no queue and no limit. Each job ends in
// exactly one callback and has left the list by the time that callback runs. The app's pause,
// resume and quit notifications reach every listed job in start order: the resumable jobs keep
// every received byte in their temporary file and continue from it in a new run; a pause ends
// the attempt that was running, so only the new run acts on the job. The temporary file is the
// consumer's: it deletes it after a failure whose delete flag is set, and may keep it otherwise.
//
// The resumable jobs write the body into the temporary file on the network thread as it arrives,
// and hand over the finished file as a read-only memory mapping (MappedFile), so neither a killed
// process nor a large archive costs received data or heap.
//
//   FileDownloadMachine          engine GET into memory          -> the finished request
//   AssetBundleDownloadMachine   engine GET as an asset bundle   -> the finished request
//   ZipDownloadMachine           HEAD, then a ranged GET into    -> a view of the whole file
//                                the temporary file
//   HttpsDownloadMachine         the same over the HTTP client,  -> a view of the whole file
//                                optionally by IP address
//
// The two resumable jobs take their common steps from ResumableDownloadMachine, the two
// whole-resource jobs their attempt loop from WholeResourceDownloadMachine.
//
// Main thread only (the body writes aside).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferry/net/download_args.h"
#include "ferry/net/download_machine.h"
#include "ferry/net/file_download_machine.h"
#include "ferry/net/https_download_machine.h"
#include "ferry/net/zip_download_machine.h"
#include "ferry/platform/singleton.h"

namespace Framework::Inner {

class Download : public Singleton<Download> {
 public:
  // Establishes the defaults when isOverWrite is true or they do not exist yet.
  void Init(bool isOverWrite);
  bool IsInitOver() const { return isInitOver_; }
  int32_t DefaultMaxRequestTime() const { return defaultMaxRequestTime_; }

  void DownloadFile(const std::string& url, WebRequestHandler successHandler, WebRequestHandler failRequest);
  void DownloadAssetBundle(const std::string& url, WebRequestHandler successHandler, WebRequestHandler failRequest);
  // A job whose HEAD was sent ahead (LookAhead) may end before this returns: its callback then
  // has run already, and carries everything the caller needs to know of the failure.
  std::shared_ptr<ZipDownloadMachine> DownloadZipFile(const std::string& url, const std::string& continueFilePath,
                                                      FileBytesHandler successHandler, DownloadFailHandler failRequest);
  std::shared_ptr<HttpsDownloadMachine> DownloadFileByHttps(const std::string& url, const std::string& continueFilePath,
                                                            FileBytesHandler successHandler,
                                                            DownloadFailHandler failRequest);
  // Keeps every field of the caller's record except the two callbacks, which it replaces.
  std::shared_ptr<HttpsDownloadMachine> DownloadFileByHttps(const std::shared_ptr<HttpsDownloadArgs>& args,
                                                            FileBytesHandler successHandler,
                                                            DownloadFailHandler failRequest);

  // Sends the HEAD of a zip job about to follow the running one (the next folder of a run that
  // downloads one folder after another), so that its GET can go out as soon as it starts: on a
  // fast network the HEAD's round trip is a large part of a small archive's time. Given the
  // running job, the GET goes ahead too, queued behind that job's body on the network thread, so
  // not even a frame passes between one archive's last byte and the next one's request; it does
  // not go out when that body fails, and a failure of the running job stops it. The next job
  // made for this URL and temporary file takes both over; a later LookAhead for another URL or
  // behind another job, a pause and a quit drop them. Sends nothing over other schemes than
  // http(s).
  void LookAhead(const std::string& url, const std::string& continueFilePath = "",
                 const std::shared_ptr<ZipDownloadMachine>& behind = nullptr);

  // Lists and starts a job whose record the caller built (for instance with more attempts).
  void StartMachine(const std::shared_ptr<DownloadMachine>& machine);
  // The job's end; a failed one drops what was sent ahead behind it.
  void OnSingleMachineLoadOver(DownloadMachine* machine, bool succeeded = true);

  // Jobs started and not yet finished, in start order.
  const std::vector<std::shared_ptr<DownloadMachine>>& allLoadingMachines() const { return allLoadingMachines_; }

  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  void EnsureInit();
  void DropLookAhead();

  bool isInitOver_ = false;
  int32_t defaultMaxRequestTime_ = 1;
  std::vector<std::shared_ptr<DownloadMachine>> allLoadingMachines_;
  std::string aheadUrl_, aheadPath_;
  std::weak_ptr<DownloadMachine> aheadBehind_;
  ZipDownloadMachine::SentAhead ahead_;
};

}  // namespace Framework::Inner
