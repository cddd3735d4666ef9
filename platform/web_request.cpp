/*
 * Carries a web request from creation to its published result. SendWebRequest and SendAfter choose
 * a transport by the URL's scheme, and DeliverHead and DeliverBody pass the response on to the
 * download handler. Complete and CompleteHere end the request: the follow-up runs at once on the
 * calling thread, while the result fields and done_ are set by FinishOnMainThread, which Complete
 * posts to the engine. completed_ lets one completion publish its result, and cancelMutex_ guards
 * cancel_, followUp_ and ended_, whose callbacks run outside the lock.
 */
#include "ferry/platform/web_request.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "ferry/platform/engine.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform {
namespace {

std::mutex g_transportMutex;
// Callers hold g_transportMutex. The map is never freed, so it stays usable while static objects
// are being destroyed.
std::map<std::string, std::shared_ptr<WebTransport>>& Transports() {
  static auto* t = new std::map<std::string, std::shared_ptr<WebTransport>>();
  return *t;
}

std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// Ignores case, so a map ordered by it holds "Content-Type" and "content-type" as one key. The
// casts matter because tolower is undefined for negative char values.
bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

bool DownloadHandlerBuffer::ReceiveData(const uint8_t* data, size_t size) {
  data_.insert(data_.end(), data, data + size);
  return true;
}

// The scheme is stored as given but looked up in lower case, so it must be registered in lower
// case. A second registration replaces the first.
void RegisterWebTransport(const std::string& scheme, std::shared_ptr<WebTransport> transport) {
  std::lock_guard lock(g_transportMutex);
  Transports()[scheme] = std::move(transport);
}

// Returns a shared pointer, so a transport replaced in the map meanwhile lives on for the caller.
std::shared_ptr<WebTransport> FindWebTransport(const std::string& scheme) {
  std::lock_guard lock(g_transportMutex);
  auto it = Transports().find(scheme);
  return it == Transports().end() ? nullptr : it->second;
}

WebRequest::WebRequest(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)), handler_(std::make_shared<DownloadHandlerBuffer>()) {}

WebRequest::~WebRequest() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(cancelMutex_);
    cancel = std::move(cancel_);
  }
  // The cancel function runs after the lock is released, and only if the request has not already
  // ended.
  if (cancel && !completed_) cancel();
  // A request waiting for this one must still end.
  if (!completed_) RunFollowUp({Result::ConnectionError, 0, "Request destroyed", {}});
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest("GET", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest("HEAD", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = std::shared_ptr<WebRequest>(new WebRequest("POST", std::move(url)));
  r->body_ = std::move(body);
  if (!contentType.empty()) r->SetRequestHeader("Content-Type", std::move(contentType));
  return r;
}

void WebRequest::SetRequestHeader(const std::string& name, std::string value) {
  requestHeaders_[name] = std::move(value);
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) { handler_ = std::move(handler); }

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
  auto self = shared_from_this();
  if (sent_) return self;
  // Set before the transport starts, so a repeated call returns the same request without starting
  // it twice.
  sent_ = true;
  auto transport = FindWebTransport(SchemeOf(url_));
  if (!transport) {
    // The failure arrives like any other completion; the caller still gets the request back, not
    // null.
    Complete({Result::ConnectionError, 0, "Unsupported protocol", {}});
    return self;
  }
  transport->Start(self);
  return self;
}

std::shared_ptr<WebRequest> WebRequest::SendAfter(const std::shared_ptr<WebRequest>& first, ReadyCheck ready) {
  return SendAfter(first, std::move(ready), nullptr);
}

std::shared_ptr<WebRequest> WebRequest::SendAfter(const std::shared_ptr<WebRequest>& first, ReadyCheck ready,
                                                  const std::shared_ptr<WebRequest>& behind) {
  auto self = shared_from_this();
  if (sent_) return self;
  auto transport = FindWebTransport(SchemeOf(url_));
  // On null nothing was sent and sent_ stays false, so the caller can still fall back to
  // SendWebRequest.
  if (!transport || !transport->StartAfter(first, self, std::move(ready), behind)) return nullptr;
  sent_ = true;
  return self;
}

void WebRequest::Abort() {
  // The exchange lets one Abort call through. From then on DeliverHead and DeliverBody return
  // false, even before the transport has reacted to the cancel.
  if (done_ || aborted_.exchange(true)) return;
  std::function<void()> cancel;
  {
    std::lock_guard lock(cancelMutex_);
    cancel = std::move(cancel_);
  }
  // Called without the lock, since cancelling may complete the request and Complete takes the same
  // mutex. If it does, the Complete below changes nothing.
  if (cancel) cancel();
  Complete({Result::ConnectionError, 0, "Request aborted", {}});
}

// Works in either order: before the end the callback is stored for RunFollowUp, afterwards it runs
// here, on the caller's thread, with the kept completion.
void WebRequest::SetFollowUp(std::function<void(const Completion&)> followUp) {
  std::unique_ptr<Completion> ended;
  {
    std::lock_guard lock(cancelMutex_);
    if (!ended_) {
      followUp_ = std::move(followUp);
      return;
    }
    ended = std::move(ended_);
  }
  if (followUp) SafeCall("web request follow-up", [&] { followUp(*ended); });
}

void WebRequest::RunFollowUp(const Completion& completion) {
  std::function<void(const Completion&)> followUp;
  {
    std::lock_guard lock(cancelMutex_);
    if (!followUp_) {
      // Keeps the first completion for a follow-up set later; one that loses the race does not
      // overwrite it.
      if (!ended_) ended_ = std::make_unique<Completion>(completion);
      return;
    }
    followUp = std::move(followUp_);
    // A moved-from function has an unspecified state, so it is cleared for the null test above to
    // work next time.
    followUp_ = nullptr;
    ended_ = std::make_unique<Completion>();  // a later follow-up has nothing to wait for
  }
  SafeCall("web request follow-up", [&] { followUp(completion); });
}

void WebRequest::SetCancel(std::function<void()> cancel) {
  std::lock_guard lock(cancelMutex_);
  cancel_ = std::move(cancel);
}

float WebRequest::downloadProgress() const {
  if (done_ && result_ == Result::Success) return 1.0f;
  int64_t expected = expected_.load();
  // An expected size of 0 counts as finished and a negative one as unknown (-1). Otherwise 50 of
  // 200 bytes gives 0.25.
  if (expected <= 0) return expected == 0 ? 1.0f : -1.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(downloadedBytes()) / static_cast<double>(expected)));
}

// Sets the total received so far, whereas DeliverBody adds each chunk to it. A negative expected
// size leaves the earlier one in place.
void WebRequest::ReportProgress(uint64_t receivedBytes, int64_t expectedBytes) {
  downloaded_.store(receivedBytes, std::memory_order_relaxed);
  if (expectedBytes >= 0) expected_.store(expectedBytes);
}

bool WebRequest::DeliverHead(long status, const HeaderMap& headers) {
  if (aborted_) return false;
  return handler_->ReceiveHead(status, headers);
}

bool WebRequest::DeliverBody(const uint8_t* data, size_t size) {
  if (aborted_) return false;
  bool ok = handler_->ReceiveData(data, size);
  // Counts the chunk even when the handler refused it.
  downloaded_.fetch_add(size, std::memory_order_relaxed);
  return ok;
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
  auto it = responseHeaders_.find(name);
  return it == responseHeaders_.end() ? std::string{} : it->second;
}

const std::vector<uint8_t>& WebRequest::data() const {
  static const std::vector<uint8_t> empty;
  // With any handler other than a buffer there are no bytes to show, so data() and text() come
  // back empty.
  auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(handler_.get());
  return buffer ? buffer->data() : empty;
}

std::string WebRequest::text() const {
  const auto& d = data();
  // Drops a leading UTF-8 byte order mark, so EF BB BF 41 gives "A".
  size_t skip = (d.size() >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) ? 3 : 0;
  return std::string(d.begin() + static_cast<std::ptrdiff_t>(skip), d.end());
}

void WebRequest::Complete(Completion completion) {
  if (completed_.load()) return;
  // Runs before the result is posted, so a follow-up does not wait for the main thread.
  // RunFollowUp takes the callback under the lock, so two racing completions cannot both run it.
  RunFollowUp(completion);
  if (completed_.exchange(true)) return;  // first completion wins (abort races the transport)
  {
    std::lock_guard lock(cancelMutex_);
    cancel_ = nullptr;
  }
  // The posted task does not keep the request alive; if it is gone by then, the result is dropped.
  std::weak_ptr<WebRequest> weak = weak_from_this();
  Engine::Get().Post([weak, c = std::move(completion)]() mutable {
    if (auto self = weak.lock()) self->FinishOnMainThread(std::move(c));
  });
}

// As Complete, but publishes before returning instead of posting, so it must be called on the main
// thread.
void WebRequest::CompleteHere(Completion completion) {
  if (completed_.load()) return;
  RunFollowUp(completion);
  if (completed_.exchange(true)) return;
  {
    std::lock_guard lock(cancelMutex_);
    cancel_ = nullptr;
  }
  FinishOnMainThread(std::move(completion));
}

Error WebRequest::failure() const {
  // Transfer stands for whatever the two tests below do not match, such as ConnectionError.
  NetworkCode code = NetworkCode::Transfer;
  if (result_ == Result::ProtocolError) code = NetworkCode::Status;
  if (result_ == Result::DataProcessingError) code = NetworkCode::Refused;
  Error e = Error::Of(ErrorCategory::Network, code, error_, rawCode_);
  e.httpStatus = static_cast<int32_t>(responseCode_);
  return e;
}

void WebRequest::FinishOnMainThread(Completion c) {
  result_ = c.result;
  responseCode_ = c.responseCode;
  error_ = std::move(c.error);
  rawCode_ = c.rawCode;
  responseHeaders_ = std::move(c.headers);
  // Set last, once the result fields above are filled in.
  done_ = true;
}

}  // namespace ferry::platform
