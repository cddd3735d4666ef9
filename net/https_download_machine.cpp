#include "ferry/net/https_download_machine.h"

#include "ferry/net/download_texts.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::NextFrame;
using ferry::platform::net::HttpClient;
using ferry::platform::net::HttpHandlers;
using ferry::platform::net::HttpRequest;

namespace {

constexpr int kTimeoutMs = 30000;

}  // namespace

HttpRequest HttpsDownloadMachine::MakeRequest(const char* method) const {
  HttpRequest r;
  r.method = method;
  r.url = args->Url;
  r.timeoutMs = kTimeoutMs;
  // Both the HEAD and the GET are built here, so an address-based Url gets its host name and agent
  // on each.
  if (args->useIpBaseUrl) {
    r.hostName = args->Host;
    r.headers.emplace_back("User-Agent", args->UserAgent);
  }
  return r;
}

FrameTask HttpsDownloadMachine::Load_IE() {
  Log::Info("[下载]: 开始下载：" + args->Url);
  ++requestTime;
  int64_t total = 0;

  auto head = HttpClient::Send(MakeRequest("HEAD"));
  response = head;
  co_await head;
  response.reset();
  if (!head->result().ok()) {
    Fail(head->result().failure(), false);
    co_return;
  }
  total = head->result().response.contentLength;
  if (total < 0) {
    // Without a length neither the resume offset nor the final check means anything.
    Log::Warning("[DownloadMachine] " + args->Url + " HEAD answered without Content-Length");
    Fail(NoUsableLength(), false);
    co_return;
  }
  Log::Info("[DownloadMachine]：需要下载的文件数据长度：" + std::to_string(total));

  HttpRequest get = MakeRequest("GET");
  get.readTimeoutMs = ferry::platform::Settings().downloadStallSeconds * 1000;
  // A server that drips a byte now and then never goes silent.
  get.minBytesPerSecond = ferry::platform::Settings().downloadMinBytesPerSecond;
  get.minRateSeconds = ferry::platform::Settings().downloadMinRateSeconds;
  StoredPart part;
  if (!OpenTempFile(total, ValidatorOf(head->result().response.headers), "仍需", part)) co_return;
  const int64_t stored = part.length;
  if (part.resuming) get.rangeFrom = stored;
  // A changed file answers 200 with all of it instead of the tail of another version.
  if (!part.ifRange.empty()) get.headers.emplace_back("If-Range", part.ifRange);

  if (stored >= total) {
    Succeed();
    co_return;
  }
  FrameTask receiving = Receive_IE(std::move(get), total, stored);
  co_await receiving;
}

FrameTask HttpsDownloadMachine::Receive_IE(HttpRequest get, int64_t total, int64_t stored) {
  const std::string& path = args->ContinueCheckFilePath;
  writer_ = std::make_shared<ResumeFileWriter>(fileStream, static_cast<uint64_t>(stored));
  HttpHandlers handlers;
  handlers.onHead = [writer = writer_](const ferry::platform::net::HttpResponse& head) {
    return writer->ReceiveHead(head.status, head.headers);
  };
  handlers.onBody = [writer = writer_](const uint8_t* data, size_t size) { return writer->ReceiveData(data, size); };
  auto call = HttpClient::Send(std::move(get), std::move(handlers));
  response = call;
  co_await call->Head();
  if (!call->HasHead()) {
    Fail(call->result().failure(), false);
    co_return;
  }
  if (call->response().status >= 400) {
    ferry::platform::Error error = ferry::platform::Error::Of(
        ferry::platform::ErrorCategory::Network, ferry::platform::NetworkCode::Status, call->response().statusLine);
    error.httpStatus = static_cast<int32_t>(call->response().status);
    Fail(error, false);
    co_return;
  }

  preFrameDownloadDataLength = 0;
  alreadyDownloadLength = 0;
  auto progress = [this] {
    uint64_t position = writer_->position();
    uint64_t previous = alreadyDownloadLength;
    alreadyDownloadLength = position;
    preFrameDownloadDataLength = position - previous;
  };
  const long status = call->response().status;
  if (status != 200 && status != 206) {
    Log::Warning("下载失败: Server returned: " + std::to_string(status));
    call->Cancel();
  } else {
    while (!call->IsDone()) {
      progress();
      co_await NextFrame{};
    }
    progress();
    if (call->result().ok()) {
      Log::Info("下载成功: " + path);
    } else {
      Log::Warning("下载失败: " + call->result().errorText);
      if (FailOnStorageRefusal()) co_return;
    }
  }

  const int64_t length = fileStream->Length();
  Log::Info("fileStream.Length = " + std::to_string(length) + " " + std::to_string(total));
  if (length != total) {
    Fail(LengthMismatch(), true);
    co_return;
  }
  Succeed();
}

void HttpsDownloadMachine::CloseResponse() {
  if (!response) return;
  // Once Cancel returns the network thread writes nothing more into the file.
  response->Cancel();
  response.reset();
}

void HttpsDownloadMachine::OnAppPause() {
  if (!isDownloading) return;
  // Cleared first, so a second pause before the next Start does nothing.
  isDownloading = false;
  // The attempt that was running ends here; a resume starts a new run of its own.
  StopRunningTasks();
  // Comes after the tasks are stopped, so the attempt cannot wake on the cancelled call and report
  // a failure, and before the file is closed, because the network thread may still be writing to
  // it.
  CloseResponse();
  // The counter is refreshed once per frame, and the body may arrive before its head reaches this
  // thread: the file may already hold more.
  if (writer_ && writer_->written() > 0) alreadyDownloadLength = writer_->position();
  if (fileStream) {
    int64_t length = fileStream->Close();
    if (alreadyDownloadLength != 0) {
      Log::Info("[DownloadMachine]: 记录断点续传的文件数据：" + std::to_string(alreadyDownloadLength) +
                ", 已下载总长度：" + std::to_string(length));
    }
    fileStream.reset();
  }
  writer_.reset();
}

}  // namespace Framework::Inner
