#pragma once
// WebRequestManager: small JSON documents POSTed to web APIs, the answer text handed back.
//
// Callers queue a request; the manager's next Update starts every queued request as its own
// frame task, in queue order, and they run side by side. Two transports:
//   * the engine web request (12 s limit; any answer below 400 counts), optionally falling back
//     to the second transport with a DNS-over-HTTPS lookup when it fails;
//   * the platform HTTP client (DNSResolveUtil::PostHttpWebrequestTask, 10 000 ms; only 200
//     counts), optionally posting to the host's looked-up address with the real name for TLS and
//     the Host header. A failed lookup posts to the URL unchanged.
// Every request ends in exactly one of its two callbacks (an absent one is skipped), on the main
// thread; status 0 means that no answer came. The time-out arguments are kept but do not change
// the transports' limits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ferry/net/post_options.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/singleton.h"

namespace Framework::Inner {

class WebRequestManager : public Singleton<WebRequestManager> {
 public:
  // The answer is handed over: a caller that keeps it can move it instead of copying megabytes.
  using OnSuccess = std::function<void(std::string answer)>;
  using OnFail = std::function<void(int32_t status, const std::string& error)>;

  struct EngineRequestInfo {
    std::string url;
    std::string jsonBody;
    OnSuccess onSuc;
    OnFail onFail;
    int32_t timeOut = 0;  // seconds
    bool useHttpsOnFail = false;
    PostOptions options;  // carried over to the fallback
  };

  struct HttpsRequestInfo {
    std::string url;
    std::string jsonBody;
    OnSuccess onSuc;
    OnFail onFail;
    bool DNSResolve = false;
    int32_t timeOut = 0;  // milliseconds
    PostOptions options;
  };

  // Main thread. Both return at once; the request starts at the next Update.
  void EngineRequestPost(const std::string& url, const std::string& jsonBody, bool needResolve, OnSuccess onSuc,
                         OnFail fail, int32_t timeOut, PostOptions options = {});
  void HttpsRequestPost(const std::string& url, const std::string& jsonBody, OnSuccess onSuc, OnFail fail,
                        bool DNSResolve, int32_t timeOut, PostOptions options = {});

  const std::vector<EngineRequestInfo>& engineRequests() const { return engineRequestInfos; }
  const std::vector<HttpsRequestInfo>& httpsRequests() const { return httpsRequestInfos; }

  void Update() override;

 private:
  ferry::platform::FrameTask InternalEngineRequestPost(EngineRequestInfo info);
  ferry::platform::FrameTask InternalHttpsRequestPost(HttpsRequestInfo info);

  std::vector<EngineRequestInfo> engineRequestInfos;
  std::vector<HttpsRequestInfo> httpsRequestInfos;
};

}  // namespace Framework::Inner
