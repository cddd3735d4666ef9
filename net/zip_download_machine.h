#pragma once
// ZipDownloadMachine: a resumable download over the engine web request. A HEAD asks for the
// file's length; a GET fetches only the missing tail ("Range: bytes=N-", with "If-Range" naming
// the version the stored part came from) and writes it into the temporary file as it arrives; the
// file is accepted only when it then holds exactly the announced length. An answer that is not
// the file (a status of 400 or above, however it ends) leaves the file as it was; a whole-file
// answer starts it again at byte 0. An app pause or quit ends the running attempt and keeps every
// byte received; a new run on resume, or a later job given the same temporary file, continues
// from the file's length. Both requests fail after the settings' downloadStallSeconds of silence.

#include <memory>
#include <string>

#include "ferry/net/download_args.h"
#include "ferry/net/resumable_download_machine.h"

namespace Framework::Inner {

class ZipDownloadMachine : public ResumableDownloadMachine<ZipDownloadArgs> {
 public:
  explicit ZipDownloadMachine(std::shared_ptr<ZipDownloadArgs> args) : ResumableDownloadMachine(std::move(args)) {}

  void OnAppPause() override;

 protected:
  ferry::platform::FrameTask Load_IE() override;
  std::shared_ptr<ferry::platform::WebRequest> GetRequest();

 private:
  ferry::platform::FrameTask LoadFailed_IE(std::shared_ptr<ferry::platform::WebRequest> failed);
  // Closes the temporary file, reporting what this attempt wrote into it.
  void SaveLoadedDataArray();

  std::shared_ptr<ferry::platform::WebRequest> headRequest_;
  int64_t total_ = 0;
};

}  // namespace Framework::Inner
