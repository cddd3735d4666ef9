#pragma once
// The steps the two resumable jobs (zip over the engine request, HTTPS over the HTTP client)
// take alike: opening the temporary file against the announced length, handing over the finished
// file or the failure, and starting a new run when the app comes back from a pause. Each job
// keeps its own transfer and its own retry decision.

#include <cstdint>
#include <memory>
#include <string>

#include "net/download_args.h"
#include "net/download_machine.h"

namespace Framework::Inner {

// Args: a record with Url, ContinueCheckFilePath and the file-bytes and failure callbacks.
template <class Args>
class ResumableDownloadMachine : public DownloadMachine {
 public:
  ferry::platform::FrameTask OnAppResume() override;

 protected:
  explicit ResumableDownloadMachine(std::shared_ptr<Args> args) : args(std::move(args)) {}

  // What the temporary file held when this attempt opened it.
  struct StoredPart {
    bool resuming = false;  // the file was there already (it may be empty)
    int64_t length = 0;
  };
  // Opens the temporary file into fileStream and sets what is still needed of total; the resume
  // log line names the remainder with stillNeeded. False when the file cannot be opened: the job
  // has then failed and keeps the file as it was.
  bool OpenTempFile(int64_t total, const char* stillNeeded, StoredPart& stored);
  // The one terminal outcome: the whole file as a view (or the mapping's failure), or an error.
  void Succeed();
  void Fail(const std::string& error, bool deleteTemp);
  // Ends a running transfer before the file is let go; nothing to do for a finished one.
  virtual void CloseResponse() {}

  std::shared_ptr<Args> args;
  std::shared_ptr<ResumeFileWriter> writer_;
};

extern template class ResumableDownloadMachine<ZipDownloadArgs>;
extern template class ResumableDownloadMachine<HttpsDownloadArgs>;

}  // namespace Framework::Inner
