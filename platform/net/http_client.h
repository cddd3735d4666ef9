#pragma once
// The platform HTTP client: HEAD, GET and POST with request headers, a by-name route to an IP
// address, byte ranges, millisecond time-outs and a streamed body. Used where the engine web
// request does not fit: the resumable HTTPS download and the resolver's POST.
//
// A call runs on the network thread and never blocks the main thread. Its head (status and
// headers) reaches the main thread as soon as it arrives; body chunks go to onBody on the
// network thread as they arrive (or, without onBody, into the result); the result reaches the
// main thread last. Frame tasks await the call itself (`co_await call`) or its head
// (`co_await call->Head()`); callbacks are the other way in.
//
//   HttpRequest r;
//   r.url = "https://203.0.113.7/a.zip";
//   r.hostName = "cdn.example.com";
//   r.rangeFrom = 5000;
//   HttpHandlers h;
//   h.onBody = writeToFile;
//   auto call = HttpClient::Send(std::move(r), std::move(h));
//   co_await call->Head();          // status and headers (or the failure)
//   co_await call;                  // the whole transfer
//
// Certificates are always verified (CA bundle: net::SetCaBundle). With hostName set, libcurl
// connects to the URL's address while SNI, the certificate name check and the Host header use
// hostName. A status of 400 or above ends the call as an HTTP-status error; its body is kept in
// the result (up to 64 KiB) and never reaches onBody. Without onBody, a body longer than the
// deployment settings' maxResponseBytes stops the call as soon as it passes that length.
// Destroying the last handle of an unfinished call cancels it without any further callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ferry/platform/async_operation.h"
#include "ferry/platform/error.h"
#include "ferry/platform/web_request.h"

namespace ferry::platform::net {

struct HttpRequest {
  std::string method = "GET";  // "GET", "HEAD", "POST" (others are sent as given)
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // a "Host" entry sets hostName
  std::string hostName;  // route by name: see above; empty for the URL's own host
  std::string body;      // sent with POST
  int64_t rangeFrom = -1;  // >= 0: "Range: bytes=<rangeFrom>-"
  int timeoutMs = 100000;  // until the response head has arrived (connect included); 0: none
  int readTimeoutMs = 300000;  // longest silence while the body streams; 0: none
  // Slower than minBytesPerSecond for minRateSeconds in a row ends the call (HttpError::Timeout);
  // 0 (either): no minimum.
  int minBytesPerSecond = 0;
  int minRateSeconds = 0;
  bool followRedirects = true;
  // Asks for the answer compressed (any encoding libcurl decodes); onBody, the result's body and
  // maxResponseBytes all see the decoded bytes. Not with rangeFrom.
  bool acceptCompressed = false;
};

struct HttpResponse {
  long status = 0;          // 0 when no answer came
  std::string statusLine;   // "HTTP/1.1 206 Partial Content"
  std::string reason;       // "Partial Content"
  HeaderMap headers;
  int64_t contentLength = -1;  // the announced Content-Length, -1 when absent
  std::string Header(const std::string& name) const;
};

enum class HttpError {
  None,
  Connection,  // no answer: refused, DNS, TLS (certificate) failure, connection lost mid-body
  Timeout,     // timeoutMs or readTimeoutMs passed
  HttpStatus,  // an answer with status 400 or above
  Receiver,    // onBody returned false
  TooLarge,    // without onBody, the body passed the deployment settings' maxResponseBytes
  Cancelled,   // Cancel()
};

struct HttpResult {
  HttpError error = HttpError::None;
  std::string errorText;   // libcurl's text, the status line for HttpStatus, or ours
  bool hasResponse = false;  // a head arrived (response is meaningful)
  HttpResponse response;
  std::string body;        // the body when no onBody was given; the error body for HttpStatus
  uint64_t bodyBytes = 0;  // body bytes received (also those given to onBody)
  int64_t curlCode = 0;    // libcurl's own code for the transfer (CURLE_OK: 0)
  bool ok() const { return error == HttpError::None; }
  // The failure as an error: network category, errorText, the CURLcode and the answer's status.
  Error failure() const;
};

struct HttpHandlers {
  std::function<void(const HttpResponse&)> onHeaders;  // main thread, at most once, before onComplete
  // Network thread, once, before the first onBody, for an answer below 400 (the body's receiver
  // sees the head before any byte); false stops the call (HttpError::Receiver).
  std::function<bool(const HttpResponse&)> onHead;
  // Network thread, in order, never concurrently; false stops the call (HttpError::Receiver).
  // Not called any more once Cancel() has returned.
  std::function<bool(const uint8_t* data, size_t size)> onBody;
  std::function<void(const HttpResult&)> onComplete;  // main thread, exactly once (also after Cancel)
};

class HttpTransfer;

class HttpCall : public AsyncOperation, public std::enable_shared_from_this<HttpCall> {
 public:
  ~HttpCall() override;

  // ---- main thread ----
  bool IsDone() const override { return done_; }
  bool HasHead() const { return hasHead_; }
  // Done when the head has arrived or the call ended without one.
  std::shared_ptr<AsyncOperation> Head();
  const HttpResponse& response() const { return response_; }  // once HasHead()
  const HttpResult& result() const { return result_; }        // once IsDone()
  // Ends the call at once (IsDone, HttpError::Cancelled); onComplete follows on a later frame.
  void Cancel();

  // ---- any thread ----
  uint64_t receivedBytes() const;

 private:
  friend class HttpClient;
  friend class HttpTransfer;
  HttpCall() = default;
  void OnHead(HttpResponse response);
  void OnDone(HttpResult result);

  std::shared_ptr<HttpTransfer> transfer_;
  HttpHandlers handlers_;
  bool hasHead_ = false;
  bool done_ = false;
  bool completeCalled_ = false;
  HttpResponse response_;
  HttpResult result_;
};

class HttpClient {
 public:
  // Main thread. The call starts at once on the network thread.
  static std::shared_ptr<HttpCall> Send(HttpRequest request, HttpHandlers handlers = {});
};

}  // namespace ferry::platform::net
