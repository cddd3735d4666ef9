#pragma once
// The steps the two resumable jobs (zip over the engine request, HTTPS over the HTTP client)
// take alike: opening the temporary file against the announced length, handing over the finished
// file or the failure, and starting a new run when the app comes back from a pause. Each job
// keeps its own transfer and its own retry decision.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ferry/net/download_args.h"
#include "ferry/net/download_machine.h"
#include "ferry/platform/log.h"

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
    bool resuming = false;  // the file was there already (it may be empty): ask for a range
    int64_t length = 0;
    std::string ifRange;  // the validator the range is valid for; empty: none recorded
  };
  // Opens the temporary file into fileStream and sets what is still needed of total; the resume
  // log line names the remainder with stillNeeded. A stored part is kept only when its side file
  // says it belongs to the file the HEAD described (validator the HEAD's, or none, and length
  // total); otherwise the file starts over empty. The side file lives as long as the temporary
  // file: a kept file (also a complete one, which a later run may hand over again) keeps it. False when the job has ended: the file cannot
  // be opened (kept as it was), or it is longer than total (damaged: deleted, delete flag set).
  bool OpenTempFile(int64_t total, const std::string& validator, const char* stillNeeded, StoredPart& stored);

  // OpenTempFile in two halves: the file work, on any thread, with its log lines held back; and
  // on the main thread the lines, the job's state and the failure, in the order OpenTempFile has.
  struct PreparedFile {
    std::shared_ptr<ResumeFile> file;  // null when the job ends
    StoredPart stored;
    std::optional<int64_t> needed;  // known once the file is open
    std::vector<std::pair<ferry::platform::LogLevel, std::string>> lines;
    ferry::platform::Error error;  // the failure's, when file is null
    bool deleteTemp = false;
  };
  static PreparedFile PrepareTempFile(const std::string& path, int64_t total, const std::string& validator,
                                      const char* stillNeeded);
  bool AdoptTempFile(PreparedFile prepared, StoredPart& stored);

  // The one terminal outcome: the whole file as a view (or the mapping's failure), or an error.
  void Succeed();
  void Fail(const ferry::platform::Error& error, bool deleteTemp);
  // The body ended early because the writer refused it for the local file's sake: logs the
  // cause and fails the job (the stored part stays). False when that was not the reason.
  bool FailOnStorageRefusal();
  // The failures the two jobs name alike: an answer without a usable length, and a stored
  // file that does not come to the announced length.
  static ferry::platform::Error NoUsableLength();
  static ferry::platform::Error LengthMismatch();
  // Ends a running transfer before the file is let go; nothing to do for a finished one.
  virtual void CloseResponse() {}

  std::shared_ptr<Args> args;
  std::shared_ptr<ResumeFileWriter> writer_;
};

extern template class ResumableDownloadMachine<ZipDownloadArgs>;
extern template class ResumableDownloadMachine<HttpsDownloadArgs>;

}  // namespace Framework::Inner
