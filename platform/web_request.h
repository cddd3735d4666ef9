#pragma once
// The engine web request: GET, HEAD and POST of file://, jar:file://…!/… and http(s) addresses.
//
// Created and sent on the main thread; the transfer runs off it and the request turns done on a
// later frame, so a frame task awaits it (`co_await request->SendWebRequest();`). Every request
// ends exactly once: success, a connection error (no answer at all), a protocol error (HTTP status
// 400 or above, however its transfer ended) or a data-processing error (the download handler
// refused the body). Destroying or
// aborting an unfinished request stops its transfer.
//
// Transports are registered per scheme ("file", "jar", "http", "https"); a request for a scheme
// with no transport ends as a connection error.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ferry/platform/async_operation.h"
#include "ferry/platform/error.h"

namespace ferry::platform {

// Header names compare ignoring ASCII case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderLess>;

// Receives the answer as it arrives. Called on the transport's thread, in order, never concurrently.
class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;
  // The final answer's status and headers, once, before any body byte (http transports only).
  // Returning false takes no body: the request ends as a protocol error for a status of 400 or
  // above, else as a data-processing error.
  virtual bool ReceiveHead(long /*status*/, const HeaderMap& /*headers*/) { return true; }
  // Returning false ends the request as a data-processing error.
  virtual bool ReceiveData(const uint8_t* data, size_t size) = 0;
};

// The default handler: keeps the whole body in memory.
class DownloadHandlerBuffer : public DownloadHandler {
 public:
  bool ReceiveData(const uint8_t* data, size_t size) override;
  const std::vector<uint8_t>& data() const { return data_; }  // read once the request is done
  std::vector<uint8_t> TakeData() { return std::move(data_); }

 private:
  std::vector<uint8_t> data_;
};

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Head(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                          std::string contentType = "application/json");
  ~WebRequest() override;

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  const std::string& body() const { return body_; }

  // ---- before sending ----
  void SetRequestHeader(const std::string& name, std::string value);
  const HeaderMap& requestHeaders() const { return requestHeaders_; }
  int timeout = 0;  // whole seconds for the transfer; 0 means none
  // Whole seconds without a byte (connecting, waiting for the head, or mid-body) after which the
  // transfer ends as a connection error; 0 means none.
  int stallTimeout = 0;
  // A transfer slower than minBytesPerSecond for minRateSeconds in a row ends as a connection
  // error, however often a byte arrives; 0 (either) means no minimum.
  int minBytesPerSecond = 0;
  int minRateSeconds = 0;
  // http(s): asks for the answer compressed in any encoding the transport decodes; the handler
  // gets the decoded bytes, and the in-memory limit counts them. Never for a request whose byte
  // offsets matter (a Range request of a resumed file).
  bool acceptCompressed = false;
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
  DownloadHandler* downloadHandler() const { return handler_.get(); }
  struct Completion;
  // Called once with this request's end (also an abort's), before that end reaches the main
  // thread: on the transport's thread, on the aborting thread, or at once on this thread when the
  // request has ended already. It must not block for long: other transfers wait meanwhile.
  void SetFollowUp(std::function<void(const Completion&)> followUp);
  // Decides on the transport's thread whether a request that follows another goes out, given the
  // first one's end; it may set the request's headers and download handler before it does.
  using ReadyCheck = std::function<bool(const Completion& first, WebRequest& request)>;
  // Starts the transfer (once); returns this request for awaiting.
  std::shared_ptr<WebRequest> SendWebRequest();
  // Instead of SendWebRequest: hands this request to its transport now, to go out on the first
  // one's connection as soon as `first` has ended and ready returned true, without a frame in
  // between (a GET whose range depends on its HEAD). Otherwise it ends without being sent, as a
  // connection error. Until first has ended the main thread leaves this request's headers and
  // handler alone. Null, and nothing sent, when the transport cannot do this: the caller sends
  // the request itself later.
  std::shared_ptr<WebRequest> SendAfter(const std::shared_ptr<WebRequest>& first, ReadyCheck ready);
  // The same, and it also waits for `behind` to end: it goes out only once both have ended and
  // `behind` succeeded (the next file of a run, queued behind the body arriving now); when
  // `behind` did not succeed, it ends unsent, as a connection error, and ready is not asked.
  // `behind`'s follow-up is taken for this.
  std::shared_ptr<WebRequest> SendAfter(const std::shared_ptr<WebRequest>& first, ReadyCheck ready,
                                        const std::shared_ptr<WebRequest>& behind);
  void Abort();

  // ---- main thread, while or after it runs ----
  bool IsDone() const override { return done_; }
  Result result() const { return result_; }
  bool isNetworkError() const { return result_ == Result::ConnectionError; }
  bool isHttpError() const { return result_ == Result::ProtocolError; }
  const std::string& error() const { return error_; }
  // The end as an error: network category, the code by result, the transport's own code (a
  // CURLcode) and the answer's status kept; its text is error().
  Error failure() const;
  long responseCode() const { return responseCode_; }
  float downloadProgress() const;  // 0..1; -1 before the length is known
  uint64_t downloadedBytes() const { return downloaded_.load(std::memory_order_relaxed); }
  std::string GetResponseHeader(const std::string& name) const;
  const HeaderMap& responseHeaders() const { return responseHeaders_; }
  // The body when the default buffer handler is in use (empty otherwise).
  const std::vector<uint8_t>& data() const;
  std::string text() const;

  // ---- for transports ----
  // Any thread: counts body bytes as they pass to the handler and the announced length.
  void ReportProgress(uint64_t receivedBytes, int64_t expectedBytes);
  // Any thread: hands the final head to the handler; false when the handler refused the answer.
  bool DeliverHead(long status, const HeaderMap& headers);
  // Any thread: hands the body to the handler; false when the handler refused it.
  bool DeliverBody(const uint8_t* data, size_t size);
  struct Completion {
    Result result = Result::Success;
    long responseCode = 0;
    std::string error;
    HeaderMap headers;
    int64_t rawCode = 0;  // the transport's own code for a connection error (a CURLcode)
  };
  // Any thread: runs the follow-up, once, with this request's end.
  void RunFollowUp(const Completion& completion);
  // Any thread: the request turns done on the main thread at the next frame (after the follow-up).
  void Complete(Completion completion);
  // Main thread, for a transport that has already brought its result there: done at once, so
  // the frame that sees the answer can act on it.
  void CompleteHere(Completion completion);
  // Set by the transport: called on Abort or destruction to stop the transfer.
  void SetCancel(std::function<void()> cancel);
  bool Aborted() const { return aborted_.load(); }

 private:
  WebRequest(std::string method, std::string url);
  void FinishOnMainThread(Completion c);

  std::string method_;
  std::string url_;
  std::string body_;
  HeaderMap requestHeaders_;
  std::shared_ptr<DownloadHandler> handler_;
  bool sent_ = false;
  bool done_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  int64_t rawCode_ = 0;
  long responseCode_ = 0;
  HeaderMap responseHeaders_;
  std::atomic<uint64_t> downloaded_{0};
  std::atomic<int64_t> expected_{-1};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> completed_{false};
  std::mutex cancelMutex_;
  std::function<void()> cancel_;
  // Guarded by cancelMutex_: the follow-up, or, once ended without one, how it ended.
  std::function<void(const Completion&)> followUp_;
  std::unique_ptr<Completion> ended_;
};

class WebTransport {
 public:
  virtual ~WebTransport() = default;
  // Main thread. Starts the transfer; must end in exactly one request.Complete().
  virtual void Start(const std::shared_ptr<WebRequest>& request) = 0;
  // Main thread. WebRequest::SendAfter's part (behind may be null); false when this transport
  // does not do it.
  virtual bool StartAfter(const std::shared_ptr<WebRequest>& /*first*/, const std::shared_ptr<WebRequest>& /*request*/,
                          WebRequest::ReadyCheck /*ready*/, const std::shared_ptr<WebRequest>& /*behind*/) {
    return false;
  }
};

// Main thread, usually at start-up. Replaces any transport of that scheme.
void RegisterWebTransport(const std::string& scheme, std::shared_ptr<WebTransport> transport);
std::shared_ptr<WebTransport> FindWebTransport(const std::string& scheme);

}  // namespace ferry::platform
