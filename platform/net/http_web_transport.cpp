#include "ferry/platform/net/http_web_transport.h"

#include <mutex>
#include <optional>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/net/http_common.h"
#include "ferry/platform/net/net_thread.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/web_request.h"

namespace ferry::platform::net {
namespace {

constexpr long kMaxRedirects = 32;

class WebTransfer : public Transfer {
 public:
  WebTransfer(const std::shared_ptr<WebRequest>& request)
      : weak_(request),
        request_(request.get()),
        method_(request->method()),
        url_(request->url()),
        body_(request->body()),
        timeoutSeconds_(request->timeout),
        // Only a body kept in memory is bounded; handlers that write elsewhere take any length.
        memoryLimit_(dynamic_cast<DownloadHandlerBuffer*>(request->downloadHandler())
                         ? Settings().maxResponseBytes
                         : 0),
        stallSeconds_(request->stallTimeout),
        acceptCompressed_(request->acceptCompressed),
        minBytesPerSecond_(request->minBytesPerSecond),
        minRateSeconds_(request->minRateSeconds) {
    for (const auto& [name, value] : request->requestHeaders()) {
      if (EqualsIgnoreCase(name, "Host")) {
        hostName_ = value;
      } else {
        headers_.emplace_back(name, value);
      }
    }
  }

  // Any thread: after this the transfer never touches the request again.
  void Detach() {
    // The callbacks hold guard_ while they call into the request, so this waits for a call in
    // progress; later ones find null.
    std::lock_guard lock(guard_);
    request_ = nullptr;
  }

  bool Setup(CURL* easy, std::string* error) override {
    CurlRequest r;
    r.method = method_;
    r.url = url_;
    r.hostName = hostName_;
    r.body = body_;
    r.headers = &headers_;
    r.maxRedirects = kMaxRedirects;
    r.minBytesPerSecond = minBytesPerSecond_;
    r.minRateSeconds = minRateSeconds_;
    r.acceptCompressed = acceptCompressed_;
    if (!lists_.Apply(easy, r, error)) return false;
    if (timeoutSeconds_ > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds_) * 1000L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebTransfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    lastActivity_ = std::chrono::steady_clock::now();
    return true;
  }

  std::optional<SteadyTime> Deadline() const override {
    if (stallSeconds_ <= 0) return std::nullopt;
    // Each header line or body block moves the deadline: with a stall limit of 30 s and data last
    // seen at second 12, it is second 42.
    return lastActivity_ + std::chrono::seconds(stallSeconds_);
  }

  std::string TimeoutText() const override {
    return "No data received for " + std::to_string(stallSeconds_) + " s";
  }

  void Finished(CURL* easy, CURLcode code, const std::string& errorText) override {
    WebRequest::Completion c;
    long status = 0;
    if (easy) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    c.responseCode = status;
    c.rawCode = code;
    c.headers = head_.headers();
    // The status decides first: an error answer stays one however its transfer ended.
    if (status >= 400) {
      c.result = WebRequest::Result::ProtocolError;
      c.error = head_.statusLine().empty() ? "HTTP error " + std::to_string(status) : head_.statusLine();
    } else if (tooLarge_) {
      c.result = WebRequest::Result::DataProcessingError;
      c.error = TooLargeText(memoryLimit_);
    } else if (refused_) {
      c.result = WebRequest::Result::DataProcessingError;
      c.error = "Data processing error: the download handler refused the body";
    } else if (code != CURLE_OK) {
      c.result = WebRequest::Result::ConnectionError;
      c.error = errorText.empty() ? curl_easy_strerror(code) : errorText;
    } else {
      c.result = WebRequest::Result::Success;
    }
    {
      std::lock_guard lock(guard_);
      if (!request_) return;  // aborted or destroyed: nobody to tell
      // Final counts before done: a HEAD or an empty body still reports its announced length.
      request_->ReportProgress(received_, head_.contentLength());
      // The connection is back in the pool: a follow-up request on it starts now.
      request_->RunFollowUp(c);
    }
    // Completion happens on the main thread, where the request's owners live, so it can never
    // race the request's destruction; it is done in the frame that takes it, not one later.
    Engine::Get().Post([weak = weak_, c = std::move(c)]() mutable {
      if (auto request = weak.lock()) request->CompleteHere(std::move(c));
    });
  }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<WebTransfer*>(self);
    size_t n = size * count;
    t->lastActivity_ = std::chrono::steady_clock::now();
    // Passing true matches Setup, which enables redirects through kMaxRedirects. A followed
    // redirect's head is therefore not delivered.
    if (t->head_.Feed(data, n, true)) {
      std::lock_guard lock(t->guard_);
      if (!t->request_) return 0;
      t->request_->ReportProgress(0, t->head_.contentLength());
      if (!t->request_->DeliverHead(t->head_.status(), t->head_.headers())) {
        t->refused_ = true;
        // Any count other than n makes libcurl abort the transfer.
        return 0;
      }
    }
    return n;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<WebTransfer*>(self);
    size_t n = size * count;
    t->lastActivity_ = std::chrono::steady_clock::now();
    std::lock_guard lock(t->guard_);
    if (!t->request_) return 0;  // stops the transfer
    // With a limit of 100 and 80 bytes received, a block of 30 would make 110 and is refused
    // undelivered. An announced length of 500 fails on the first block; an unknown length is -1
    // and passes this test.
    if (t->memoryLimit_ > 0 && (t->received_ + n > t->memoryLimit_ ||
                                t->head_.contentLength() > static_cast<int64_t>(t->memoryLimit_))) {
      t->tooLarge_ = true;
      return 0;
    }
    if (!t->request_->DeliverBody(reinterpret_cast<const uint8_t*>(data), n)) {
      t->refused_ = true;
      return 0;
    }
    // Counted after delivery, so a refused block is not part of the reported total.
    t->received_ += n;
    t->request_->ReportProgress(t->received_, t->head_.contentLength());
    return n;
  }

  std::weak_ptr<WebRequest> weak_;
  std::mutex guard_;
  WebRequest* request_;  // guarded; null once detached
  std::string method_;
  std::string url_;
  std::string body_;
  std::string hostName_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int timeoutSeconds_;
  uint64_t memoryLimit_;  // 0: none
  int stallSeconds_;
  bool acceptCompressed_;
  int minBytesPerSecond_;
  int minRateSeconds_;
  // Network thread only.
  SteadyTime lastActivity_{};
  CurlRequestLists lists_;
  ResponseHeadParser head_;
  uint64_t received_ = 0;
  bool refused_ = false;
  bool tooLarge_ = false;
};

class HttpWebTransport : public WebTransport {
 public:
  void Start(const std::shared_ptr<WebRequest>& request) override { StartTransfer(request); }

  bool StartAfter(const std::shared_ptr<WebRequest>& first, const std::shared_ptr<WebRequest>& request,
                  WebRequest::ReadyCheck ready, const std::shared_ptr<WebRequest>& behind) override {
    // The two ends arrive in either order, each on whichever thread ended that request; the
    // later one decides.
    struct Join {
      std::mutex mutex;
      int waiting = 0;
      std::optional<WebRequest::Completion> first;
      bool behindSucceeded = true;
    };
    // Shared, because arrive is copied into both follow-ups and the copies must count down the
    // same number.
    auto join = std::make_shared<Join>();
    join->waiting = behind ? 2 : 1;
    std::weak_ptr<WebRequest> weak = request;
    auto arrive = [join, weak, ready = std::move(ready)](const WebRequest::Completion* first, bool behindSucceeded) {
      {
        std::lock_guard lock(join->mutex);
        // Copied because the pointer is used just for this call, while the other end may arrive
        // much later.
        if (first) join->first = *first;
        join->behindSucceeded = join->behindSucceeded && behindSucceeded;
        // With two ends, the first arrival lowers 2 to 1 and leaves; the second reaches 0 and goes
        // on alone, so it can read join without the lock.
        if (--join->waiting > 0) return;
      }
      auto r = weak.lock();
      // The follow-ups hold the waiting request weakly, so one dropped or aborted in the meantime
      // is not started.
      if (!r || r->Aborted()) return;
      if (!join->behindSucceeded) {
        r->Complete({WebRequest::Result::ConnectionError, 0, "Not sent: the request it waited behind failed", {}});
        return;
      }
      // join->first is set by now, since the first request's end is one of those counted in
      // waiting.
      bool go = SafeCall("web request follow-up check", [&] { return ready(*join->first, *r); });
      if (!go) {
        r->Complete(
            {WebRequest::Result::ConnectionError, 0, "Not sent: the request it followed did not call for it", {}});
        return;
      }
      StartTransfer(r);
    };
    // Passes true whatever the outcome: ready judges the first request's completion, whereas the
    // one behind must have succeeded.
    first->SetFollowUp([arrive](const WebRequest::Completion& c) { arrive(&c, true); });
    if (behind) {
      behind->SetFollowUp(
          [arrive](const WebRequest::Completion& c) { arrive(nullptr, c.result == WebRequest::Result::Success); });
    }
    return true;
  }

 private:
  // Any thread.
  static void StartTransfer(const std::shared_ptr<WebRequest>& request) {
    auto transfer = std::make_shared<WebTransfer>(request);
    std::weak_ptr<WebTransfer> weak = transfer;
    // Set before Submit, so that a request already on the network thread can be cancelled. The
    // weak pointer keeps the request from holding a finished transfer and its body copy alive.
    request->SetCancel([weak] {
      if (auto t = weak.lock()) {
        // Detach takes effect at once, while Cancel merely queues the stop for the network
        // thread's next pass.
        t->Detach();
        NetThread::Get().Cancel(t);
      }
    });
    NetThread::Get().Submit(transfer);
  }
};

}  // namespace

void RegisterHttpWebTransports() {
  // One instance serves both schemes: it has no state, and libcurl picks the protocol from the
  // URL.
  auto transport = std::make_shared<HttpWebTransport>();
  RegisterWebTransport("http", transport);
  RegisterWebTransport("https", transport);
}

}  // namespace ferry::platform::net
