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

std::shared_ptr<WebRequest> ZipDownloadMachine::GetRequest() { return WebRequest::Get(args->Url); }

FrameTask ZipDownloadMachine::Load_IE() {
  Log::Info("[下载]: 开始下载：" + args->Url);
  ++requestTime;

  auto head = WebRequest::Head(args->Url);
  head->stallTimeout = StallSeconds();
  headRequest_ = head;
  head->SendWebRequest();
  co_await head;
  headRequest_.reset();
  if (head->result() != WebRequest::Result::Success) {
    Fail(head->error(), false);
    co_return;
  }
  if (!ParseLength(head->GetResponseHeader("Content-Length"), total_)) {
    Log::Warning("[DownloadMachine] " + args->Url + " Content-Length: \"" + head->GetResponseHeader("Content-Length") +
                 "\"");
    Fail(kNoUsableLengthText, false);
    co_return;
  }
  Log::Info("[DownloadMachine]：需要下载的文件数据长度：" + std::to_string(total_) + "}");

  StoredPart part;
  if (!OpenTempFile(total_, ValidatorOf(head->responseHeaders()), "任需", part)) co_return;
  const int64_t stored = part.length;
  request = GetRequest();
  request->stallTimeout = StallSeconds();
  if (part.resuming) request->SetRequestHeader("Range", "bytes=" + std::to_string(stored) + "-");
  // A changed file answers 200 with all of it instead of the tail of another version.
  if (!part.ifRange.empty()) request->SetRequestHeader("If-Range", part.ifRange);

  if (stored >= total_) {
    request.reset();
    Succeed();
    co_return;
  }

  writer_ = std::make_shared<ResumeFileWriter>(fileStream, static_cast<uint64_t>(stored));
  request->SetDownloadHandler(writer_);
  request->SendWebRequest();
  ResetCounters();
  co_await PollRequest(request);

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
    Fail(kLengthMismatchText, true);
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
  Fail(failed->error(), false);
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
  if (request) {
    request->Abort();
    request.reset();
  }
  SaveLoadedDataArray();
}

}  // namespace Framework::Inner
