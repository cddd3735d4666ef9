#pragma once
// ZipDownloadMachine: a resumable download over the engine web request. A HEAD asks for the
// file's length; a GET fetches only the missing tail ("Range: bytes=N-", with "If-Range" naming
// the version the stored part came from) and writes it into the temporary file as it arrives; the
// file is accepted only when it then holds exactly the announced length. An answer that is not
// the file (a status of 400 or above, however it ends) leaves the file as it was; a whole-file
// answer starts it again at byte 0. An app pause or quit ends the running attempt and keeps every
// byte received; a new run on resume, or a later job given the same temporary file, continues
// from the file's length. Both requests fail after the settings' downloadStallSeconds of silence,
// and the GET also when it stays below downloadMinBytesPerSecond for downloadMinRateSeconds.
//
// Over http(s) the GET does not wait for the main thread: it goes to the transport with its HEAD,
// and when the HEAD answers, the network thread opens the temporary file, decides the range as
// the main thread would and sends the GET on the HEAD's connection. The main thread then logs,
// adopts the file and awaits the GET already under way, in the order it would have done all of
// it itself.

#include <memory>
#include <mutex>
#include <string>

#include "ferry/net/download_args.h"
#include "ferry/net/resumable_download_machine.h"

namespace Framework::Inner {

class ZipDownloadMachine : public ResumableDownloadMachine<ZipDownloadArgs> {
 public:
  explicit ZipDownloadMachine(std::shared_ptr<ZipDownloadArgs> args) : ResumableDownloadMachine(std::move(args)) {}

  void OnAppPause() override;

  // Requests for a job's URL sent before the job starts (see Download::LookAhead).
  struct SentAhead;
  // Sends the HEAD of a job about to follow the running one and, given that job's body request,
  // the GET as well, queued on the network thread behind that body: it goes out when both the
  // HEAD and the body have ended and the body arrived, doing the file work the job would do.
  static SentAhead SendAhead(const std::string& url, const std::string& continueFilePath,
                             const std::shared_ptr<ferry::platform::WebRequest>& behind);
  // Stops what was sent ahead and releases its temporary file.
  static void Drop(SentAhead& ahead);
  // The first attempt waits for what was sent ahead instead of sending its own. A HEAD that
  // failed in transport is not the job's failure: the attempt then sends a HEAD of its own; a GET
  // that was not sent is sent by the attempt.
  void UseSentAhead(SentAhead ahead);
  // The request bringing this job's body now, also one handed over with its HEAD; null between
  // attempts and before the first.
  std::shared_ptr<ferry::platform::WebRequest> BodyRequest() const { return request ? request : followingGet_; }

 protected:
  ferry::platform::FrameTask Load_IE() override;

 private:
  ferry::platform::FrameTask LoadFailed_IE(std::shared_ptr<ferry::platform::WebRequest> failed);
  // Closes the temporary file, reporting what this attempt wrote into it.
  void SaveLoadedDataArray();

  // What the network thread did when the HEAD answered.
  struct EarlyWork {
    bool prepared = false;  // the HEAD was usable and the file work is done
    PreparedFile file;
    std::shared_ptr<ResumeFileWriter> writer;  // set when the GET went out
  };
  // Guarded: the main thread takes the work over once it has seen the HEAD's end, or a pause
  // takes it first; after that the network thread does nothing more.
  struct EarlyGet {
    std::mutex mutex;
    bool taken = false;
    EarlyWork work;
  };

 public:
  struct SentAhead {
    std::shared_ptr<ferry::platform::WebRequest> head;
    std::shared_ptr<ferry::platform::WebRequest> get;  // null when only the HEAD went ahead
    std::shared_ptr<EarlyGet> early;
  };

 private:
  // Network thread: whether the GET goes out, and with what range and writer.
  static bool PrepareGet(EarlyGet& early, const ZipDownloadArgs& args,
                         const ferry::platform::WebRequest::Completion& head, ferry::platform::WebRequest& get);
  // Main thread.
  static EarlyWork TakeEarly(const std::shared_ptr<EarlyGet>& early);
  // This attempt's HEAD (one sent ahead, else a fresh one), with the GET that follows it on the
  // network thread when that could go out.
  struct Asked {
    std::shared_ptr<ferry::platform::WebRequest> head;
    std::shared_ptr<ferry::platform::WebRequest> get;
    EarlyWork work;
  };
  ferry::platform::FrameTask AskHead_IE(Asked& asked);
  // From the GET's end: the file complete, another attempt, or the failure.
  ferry::platform::FrameTask FinishBody_IE();
  static std::shared_ptr<ferry::platform::WebRequest> NewGet(const ZipDownloadArgs& args);
  // The range of a GET for what the file holds.
  static void SetRange(ferry::platform::WebRequest& get, const StoredPart& part);

  SentAhead ahead_;
  std::shared_ptr<ferry::platform::WebRequest> headRequest_;
  std::shared_ptr<ferry::platform::WebRequest> followingGet_;  // handed over with the HEAD
  std::shared_ptr<EarlyGet> early_;
  int64_t total_ = 0;
};

}  // namespace Framework::Inner
