#include "ferry/platform/net/http_client.h"

#include <mutex>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/net/http_common.h"
#include "ferry/platform/net/net_thread.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform::net {
namespace {

constexpr size_t kErrorBodyLimit = 64 * 1024;
constexpr long kMaxRedirects = 20;

// Lets a task await just the head. It holds the call weakly, and a call that no longer exists
// counts as done, so the waiting task is not left hanging.
class HeadOperation : public AsyncOperation {
 public:
  explicit HeadOperation(std::weak_ptr<HttpCall> call) : call_(std::move(call)) {}
  bool IsDone() const override {
    auto call = call_.lock();
    return !call || call->HasHead() || call->IsDone();
  }

 private:
  std::weak_ptr<HttpCall> call_;
};

}  // namespace

Error HttpResult::failure() const {
  NetworkCode code = NetworkCode::Transfer;
  switch (error) {
    case HttpError::None: case HttpError::Connection: case HttpError::Timeout: break;
    case HttpError::HttpStatus: code = NetworkCode::Status; break;
    case HttpError::Receiver: case HttpError::TooLarge: code = NetworkCode::Refused; break;
    case HttpError::Cancelled: code = NetworkCode::Stopped; break;
  }
  Error e = Error::Of(ErrorCategory::Network, code, errorText, curlCode);
  if (hasResponse) e.httpStatus = static_cast<int32_t>(response.status);
  return e;
}

std::string HttpResponse::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

class HttpTransfer : public Transfer {
 public:
  // Every Host entry is taken out of the headers, and the first one fills hostName if that is
  // empty. With hostName "a.example" already set, a header "Host: b.example" is simply dropped.
  HttpTransfer(HttpRequest request, std::function<bool(const uint8_t*, size_t)> onBody,
               std::function<bool(const HttpResponse&)> onHead, std::weak_ptr<HttpCall> call, uint64_t memoryLimit)
      : request_(std::move(request)),
        onBody_(std::move(onBody)),
        onHead_(std::move(onHead)),
        call_(std::move(call)),
        memoryLimit_(memoryLimit) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& [name, value] : request_.headers) {
      if (EqualsIgnoreCase(name, "Host")) {
        if (request_.hostName.empty()) request_.hostName = value;
      } else {
        kept.emplace_back(name, value);
      }
    }
    request_.headers = std::move(kept);
  }

  // Any thread: after this returns onBody is never called again and nothing is posted.
  void Detach() {
    // OnHeader and OnData hold this lock while they run a receiver, so this waits for a running
    // onHead or onBody to return.
    std::lock_guard lock(guard_);
    detached_ = true;
  }
  uint64_t received() const { return received_.load(std::memory_order_relaxed); }

  bool Setup(CURL* easy, std::string* error) override {
    CurlRequest r;
    r.method = request_.method;
    r.url = request_.url;
    r.hostName = request_.hostName;
    r.body = request_.body;
    r.headers = &request_.headers;
    r.maxRedirects = request_.followRedirects ? kMaxRedirects : 0;
    r.rangeFrom = request_.rangeFrom;
    r.minBytesPerSecond = request_.minBytesPerSecond;
    r.minRateSeconds = request_.minRateSeconds;
    r.acceptCompressed = request_.acceptCompressed && request_.rangeFrom < 0;
    if (!lists_.Apply(easy, r, error)) return false;
    if (request_.timeoutMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeoutMs));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    start_ = std::chrono::steady_clock::now();
    return true;
  }

  // The limit has two phases. Until the head is complete it is fixed at start plus timeoutMs;
  // afterwards it is the last arrival plus readTimeoutMs, so each chunk moves it on. With 300000,
  // a body may take hours as long as no silence exceeds five minutes.
  std::optional<SteadyTime> Deadline() const override {
    if (!headDone_) {
      if (request_.timeoutMs <= 0) return std::nullopt;
      return start_ + std::chrono::milliseconds(request_.timeoutMs);
    }
    if (request_.readTimeoutMs <= 0) return std::nullopt;
    return lastData_ + std::chrono::milliseconds(request_.readTimeoutMs);
  }

  std::string TimeoutText() const override {
    if (!headDone_) return "Timed out after " + std::to_string(request_.timeoutMs) + " ms waiting for the response";
    return "No data received for " + std::to_string(request_.readTimeoutMs) + " ms";
  }

  void Finished(CURL*, CURLcode code, const std::string& errorText) override {
    HttpResult r;
    r.hasResponse = headDone_;
    r.response = response_;
    r.body = std::move(body_);
    r.bodyBytes = received();
    r.curlCode = code;
    if (tooLarge_) {
      r.error = HttpError::TooLarge;
      r.errorText = TooLargeText(memoryLimit_);
    } else if (refused_) {
      r.error = HttpError::Receiver;
      r.errorText = "The receiver refused the body";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      r.error = HttpError::Timeout;
      r.errorText = errorText;
    } else if (code != CURLE_OK) {
      r.error = HttpError::Connection;
      r.errorText = errorText.empty() ? curl_easy_strerror(code) : errorText;
    } else if (!headDone_) {
      r.error = HttpError::Connection;
      r.errorText = "No response";
    } else if (response_.status >= 400) {
      r.error = HttpError::HttpStatus;
      r.errorText = response_.statusLine;
    }
    std::lock_guard lock(guard_);
    if (detached_) return;
    Engine::Get().Post([call = call_, r = std::move(r)]() mutable {
      if (auto c = call.lock()) c->OnDone(std::move(r));
    });
  }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    size_t n = size * count;
    // Header lines are just accepted until the parser reports a complete head.
    if (!t->head_.Feed(data, n, t->request_.followRedirects)) return n;
    t->headDone_ = true;
    t->lastData_ = std::chrono::steady_clock::now();
    t->response_.status = t->head_.status();
    t->response_.statusLine = t->head_.statusLine();
    t->response_.reason = t->head_.reason();
    t->response_.headers = t->head_.headers();
    t->response_.contentLength = t->head_.contentLength();
    std::lock_guard lock(t->guard_);
    if (t->detached_) return 0;
    if (t->response_.status < 400 && t->onHead_ &&
        !SafeCall("HTTP head receiver", [&] { return t->onHead_(t->response_); })) {
      // The head is not posted in this case. It reaches the main thread inside the result, so
      // onHeaders is not called for a refused answer.
      t->refused_ = true;
      return 0;
    }
    Engine::Get().Post([call = t->call_, head = t->response_]() mutable {
      if (auto c = call.lock()) c->OnHead(std::move(head));
    });
    return n;
  }

  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    size_t n = size * count;
    t->lastData_ = std::chrono::steady_clock::now();
    if (t->response_.status >= 400 || !t->onBody_) {
      // The announced length is tested along with the real one, so an oversized answer stops at
      // its first chunk. An absent length is -1, and the signed comparison keeps it from
      // triggering. With a limit of 1000 and 900 bytes held, a chunk of 200 stops the call.
      if (t->response_.status < 400 &&
          (t->body_.size() + n > t->memoryLimit_ ||
           t->head_.contentLength() > static_cast<int64_t>(t->memoryLimit_))) {
        t->tooLarge_ = true;
        return 0;
      }
      if (t->response_.status < 400 || t->body_.size() < kErrorBodyLimit) {
        // An error body is cut, not refused: with 60000 bytes held, a chunk of 10000 adds only
        // 5536 to reach 65536. The rest is dropped but still counted as received, and the transfer
        // goes on.
        size_t keep = t->response_.status >= 400 ? std::min(n, kErrorBodyLimit - t->body_.size()) : n;
        t->body_.append(data, keep);
      }
      t->received_.fetch_add(n, std::memory_order_relaxed);
      return n;
    }
    std::lock_guard lock(t->guard_);
    if (t->detached_) return 0;
    bool accepted = SafeCall("HTTP body receiver", [&] {
      return t->onBody_(reinterpret_cast<const uint8_t*>(data), n);
    });
    if (!accepted) {
      t->refused_ = true;
      return 0;
    }
    // Counted only after acceptance, so bodyBytes leaves out a refused chunk.
    t->received_.fetch_add(n, std::memory_order_relaxed);
    return n;
  }

  HttpRequest request_;
  std::function<bool(const uint8_t*, size_t)> onBody_;
  std::function<bool(const HttpResponse&)> onHead_;
  std::weak_ptr<HttpCall> call_;
  // Guards detached_ and is also held while onHead and onBody run, which is what makes Detach wait
  // for them.
  std::mutex guard_;
  bool detached_ = false;  // guarded
  std::atomic<uint64_t> received_{0};
  // Network thread only.
  CurlRequestLists lists_;
  ResponseHeadParser head_;
  bool headDone_ = false;
  HttpResponse response_;
  std::string body_;
  bool refused_ = false;
  uint64_t memoryLimit_;
  bool tooLarge_ = false;
  SteadyTime start_{};
  SteadyTime lastData_{};
};

std::shared_ptr<HttpCall> HttpClient::Send(HttpRequest request, HttpHandlers handlers) {
  auto call = std::shared_ptr<HttpCall>(new HttpCall());
  // The two network-thread receivers must be moved out before the remaining handlers go to the
  // call, which uses those on the main thread.
  auto onBody = std::move(handlers.onBody);
  auto onHead = std::move(handlers.onHead);
  call->handlers_ = std::move(handlers);
  call->transfer_ = std::make_shared<HttpTransfer>(std::move(request), std::move(onBody), std::move(onHead), call,
                                                   Settings().maxResponseBytes);
  NetThread::Get().Submit(call->transfer_);
  return call;
}

HttpCall::~HttpCall() {
  if (transfer_ && !done_) {
    // Detaching comes before cancelling, so no receiver runs once the destructor has returned. A
    // finished or cancelled call needs neither.
    transfer_->Detach();
    NetThread::Get().Cancel(transfer_);
  }
}

std::shared_ptr<AsyncOperation> HttpCall::Head() { return std::make_shared<HeadOperation>(weak_from_this()); }

uint64_t HttpCall::receivedBytes() const { return transfer_ ? transfer_->received() : 0; }

void HttpCall::Cancel() {
  if (done_) return;
  transfer_->Detach();
  NetThread::Get().Cancel(transfer_);
  // Set at once, so an OnHead or OnDone already posted finds the call done and returns, leaving
  // the cancelled result in place.
  done_ = true;
  result_ = HttpResult{};
  result_.error = HttpError::Cancelled;
  result_.errorText = "Request cancelled";
  // The result keeps the head only if it had already reached the main thread.
  result_.hasResponse = hasHead_;
  result_.response = response_;
  result_.bodyBytes = receivedBytes();
  Engine::Get().Post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->completeCalled_) return;
    self->completeCalled_ = true;
    if (self->handlers_.onComplete) self->handlers_.onComplete(self->result_);
  });
}

void HttpCall::OnHead(HttpResponse response) {
  if (done_ || hasHead_) return;
  response_ = std::move(response);
  hasHead_ = true;
  if (handlers_.onHeaders) SafeCall("HTTP head callback", [&] { handlers_.onHeaders(response_); });
}

void HttpCall::OnDone(HttpResult result) {
  if (done_) return;
  // Fills in a head that was never posted because onHead refused it, so a task awaiting Head can
  // still read the response.
  if (!hasHead_ && result.hasResponse) {
    response_ = result.response;
    hasHead_ = true;
  }
  result_ = std::move(result);
  // Result and state are stored before the callback runs, so onComplete sees a finished call and a
  // Cancel from inside it does nothing.
  done_ = true;
  completeCalled_ = true;
  if (handlers_.onComplete) SafeCall("HTTP completion callback", [&] { handlers_.onComplete(result_); });
}

}  // namespace ferry::platform::net
