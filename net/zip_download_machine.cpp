#include "ferry/net/zip_download_machine.h"

#include <charconv>

#include "ferry/net/download_texts.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::WebRequest;

namespace {

// A non-negative decimal, surrounding blanks allowed, nothing else.
bool ParseLength(const std::string& text, int64_t& out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last && out >= 0;
}

// Seconds without a byte before a request of this job gives up.
int StallSeconds() { return ferry::platform::Settings().downloadStallSeconds; }

}  // namespace

std::shared_ptr<WebRequest> ZipDownloadMachine::NewGet(const ZipDownloadArgs& args) {
  auto get = WebRequest::Get(args.Url);
  get->stallTimeout = StallSeconds();
  // A server that drips a byte now and then never goes silent.
  get->minBytesPerSecond = ferry::platform::Settings().downloadMinBytesPerSecond;
  get->minRateSeconds = ferry::platform::Settings().downloadMinRateSeconds;
  return get;
}

void ZipDownloadMachine::SetRange(WebRequest& get, const StoredPart& part) {
  if (part.resuming) get.SetRequestHeader("Range", "bytes=" + std::to_string(part.length) + "-");
  // A changed file answers 200 with all of it instead of the tail of another version.
  if (!part.ifRange.empty()) get.SetRequestHeader("If-Range", part.ifRange);
}

bool ZipDownloadMachine::PrepareGet(EarlyGet& early, const ZipDownloadArgs& args, const WebRequest::Completion& head,
                                    WebRequest& get) {
  std::lock_guard lock(early.mutex);
  if (early.taken || head.result != WebRequest::Result::Success) return false;
  int64_t total = 0;
  auto length = head.headers.find("Content-Length");
  if (length == head.headers.end() || !ParseLength(length->second, total)) return false;
  EarlyWork& work = early.work;
  work.file = PrepareTempFile(args.ContinueCheckFilePath, total, ValidatorOf(head.headers), "任需");
  work.prepared = true;
  if (!work.file.file || work.file.stored.length >= total) return false;
  SetRange(get, work.file.stored);
  work.writer = std::make_shared<ResumeFileWriter>(work.file.file, static_cast<uint64_t>(work.file.stored.length));
  get.SetDownloadHandler(work.writer);
  return true;
}

auto ZipDownloadMachine::TakeEarly(const std::shared_ptr<EarlyGet>& early) -> EarlyWork {
  if (!early) return {};
  std::lock_guard lock(early->mutex);
  early->taken = true;
  return std::move(early->work);
}

auto ZipDownloadMachine::SendAhead(const std::string& url, const std::string& continueFilePath,
                                   const std::shared_ptr<WebRequest>& behind) -> SentAhead {
  SentAhead ahead;
  ahead.head = WebRequest::Head(url);
  ahead.head->stallTimeout = StallSeconds();
  ahead.head->SendWebRequest();
  if (!behind) return ahead;
  auto args = std::make_shared<ZipDownloadArgs>(url, 1, continueFilePath);
  auto early = std::make_shared<EarlyGet>();
  auto get = NewGet(*args);
  if (get->SendAfter(
          ahead.head,
          [early, args](const WebRequest::Completion& c, WebRequest& g) { return PrepareGet(*early, *args, c, g); },
          behind)) {
    ahead.get = std::move(get);
    ahead.early = std::move(early);
  }
  return ahead;
}

void ZipDownloadMachine::Drop(SentAhead& ahead) {
  if (ahead.head) ahead.head->Abort();
  if (ahead.get) ahead.get->Abort();
  // Closed here, not when the network thread lets go of it: the job that downloads this folder
  // later opens the same file, and an open file is held exclusively.
  EarlyWork work = TakeEarly(ahead.early);
  if (work.file.file) work.file.file->Close();
  ahead = {};
}

void ZipDownloadMachine::UseSentAhead(SentAhead ahead) {
  if (ahead.get && ahead.get->url() != args->Url) ahead.get.reset();
  ahead_ = std::move(ahead);
}

FrameTask ZipDownloadMachine::AskHead_IE(Asked& asked) {
  for (;;) {
    const bool sentAhead = ahead_.head != nullptr;
    std::shared_ptr<EarlyGet> early;
    if (sentAhead) {
      asked.head = std::move(ahead_.head);
      asked.get = std::move(ahead_.get);
      early = std::move(ahead_.early);
      ahead_ = {};
    } else {
      asked.head = WebRequest::Head(args->Url);
      asked.head->stallTimeout = StallSeconds();
      asked.head->SendWebRequest();
    }
    headRequest_ = asked.head;
    if (!asked.get || !early) {
      early = std::make_shared<EarlyGet>();
      asked.get = NewGet(*args);
      if (!asked.get->SendAfter(asked.head, [early, args = args](const WebRequest::Completion& c, WebRequest& g) {
            return PrepareGet(*early, *args, c, g);
          })) {
        asked.get.reset();
      }
    }
    if (asked.get) {
      followingGet_ = asked.get;
      early_ = early;
    }
    co_await asked.head;
    headRequest_.reset();
    followingGet_.reset();
    asked.work = TakeEarly(early_);
    early_.reset();
    // Sent before the job began: whatever went wrong then, this attempt asks again itself.
    if (!sentAhead || asked.head->result() == WebRequest::Result::Success) co_return;
    asked.get.reset();
  }
}

FrameTask ZipDownloadMachine::Load_IE() {
  Log::Info("[下载]: 开始下载：" + args->Url);
  ++requestTime;

  Asked asked;
  FrameTask asking = AskHead_IE(asked);
  co_await asking;
  const std::shared_ptr<WebRequest>& head = asked.head;
  if (head->result() != WebRequest::Result::Success) {
    Fail(head->failure(), false);
    co_return;
  }
  if (!ParseLength(head->GetResponseHeader("Content-Length"), total_)) {
    Log::Warning("[DownloadMachine] " + args->Url + " Content-Length: \"" + head->GetResponseHeader("Content-Length") +
                 "\"");
    Fail(NoUsableLength(), false);
    co_return;
  }
  Log::Info("[DownloadMachine]：需要下载的文件数据长度：" + std::to_string(total_) + "}");

  // The network thread has done the file work when the GET followed the HEAD there.
  EarlyWork& work = asked.work;
  if (!work.prepared) {
    work.file = PrepareTempFile(args->ContinueCheckFilePath, total_, ValidatorOf(head->responseHeaders()), "任需");
  }
  StoredPart part;
  if (!AdoptTempFile(std::move(work.file), part)) co_return;
  const int64_t stored = part.length;
  if (stored >= total_) {
    Succeed();
    co_return;
  }
  if (work.writer) {
    request = std::move(asked.get);
    writer_ = std::move(work.writer);
  } else {
    request = NewGet(*args);
    SetRange(*request, part);
    writer_ = std::make_shared<ResumeFileWriter>(fileStream, static_cast<uint64_t>(stored));
    request->SetDownloadHandler(writer_);
    request->SendWebRequest();
  }
  ResetCounters();
  co_await PollRequest(request);
  FrameTask finishing = FinishBody_IE();
  co_await finishing;
}

FrameTask ZipDownloadMachine::FinishBody_IE() {
  if (writer_->restarted()) {
    Log::Info("[DownloadMachine] " + args->Url + " answered with the whole file: stored from byte 0");
  }
  if (FailOnStorageRefusal()) {
    request.reset();
    co_return;
  }
  if (request->result() != WebRequest::Result::Success) {
    co_await LoadFailed_IE(request);
    co_return;
  }
  if (fileStream->Length() == total_) {
    Succeed();
    request.reset();
  } else {
    fileStream->Close();
    fileStream.reset();
    writer_.reset();
    Fail(LengthMismatch(), true);
  }
}

FrameTask ZipDownloadMachine::LoadFailed_IE(std::shared_ptr<WebRequest> failed) {
  // The writer took no byte of an error answer: what the file holds is the file's own.
  SaveLoadedDataArray();
  if (requestTime < args->MaxReqestTime) {
    failed.reset();
    request.reset();
    co_await Load_IE();
    co_return;
  }
  Fail(failed->failure(), false);
}

void ZipDownloadMachine::SaveLoadedDataArray() {
  if (!fileStream) return;
  int64_t length = fileStream->Close();  // waits for a write in progress
  uint64_t written = writer_ ? writer_->written() : 0;
  if (written > 0) {
    Log::Info("[DownloadMachine]: 记录断点续传的文件数据：" + std::to_string(written) +
              ", 已下载总长度：" + std::to_string(length));
  }
  fileStream.reset();
  writer_.reset();
}

void ZipDownloadMachine::OnAppPause() {
  if (!isDownloading) return;
  isDownloading = false;
  // The attempt that was running ends here; a resume starts a new run of its own.
  StopRunningTasks();
  if (headRequest_) {
    headRequest_->Abort();
    headRequest_.reset();
  }
  // The HEAD may have answered on the network thread already: the GET that followed it ends here
  // too, and the file opened for it is closed like the main thread's own.
  EarlyWork work = TakeEarly(early_);
  early_.reset();
  if (followingGet_) {
    if (work.writer) {
      request = std::move(followingGet_);
      writer_ = std::move(work.writer);
    } else {
      followingGet_->Abort();
    }
    followingGet_.reset();
  }
  if (work.file.file) fileStream = std::move(work.file.file);
  if (request) {
    request->Abort();
    request.reset();
  }
  SaveLoadedDataArray();
}

}  // namespace Framework::Inner
