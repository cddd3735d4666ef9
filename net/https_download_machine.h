#pragma once
// HttpsDownloadMachine: a resumable download over the platform HTTP client, for the route where
// the content server is reached by an IP address found through DNS-over-HTTPS. Like the zip job
// it probes the length with HEAD, fetches the missing tail with "Range: bytes=N-" (and "If-Range")
// and accepts the temporary file only when it holds exactly the announced length; the stored
// part and the answer follow the same rules (see ResumeFileWriter). Both requests are awaited
// without blocking the main thread; the body goes into the temporary file on the network thread
// as it arrives, so the file always holds everything received. It makes one attempt per run: the
// consumer owns the retry policy.
//
// With args.useIpBaseUrl, both requests go to the URL's address while the TLS handshake, the
// certificate name check and the Host header use args.Host, and "User-Agent" is args.UserAgent.

#include <memory>
#include <string>

#include "ferry/net/download_args.h"
#include "ferry/net/resumable_download_machine.h"
#include "ferry/platform/net/http_client.h"

namespace Framework::Inner {

class HttpsDownloadMachine : public ResumableDownloadMachine<HttpsDownloadArgs> {
 public:
  explicit HttpsDownloadMachine(std::shared_ptr<HttpsDownloadArgs> args) : ResumableDownloadMachine(std::move(args)) {}

  void OnAppPause() override;

 protected:
  ferry::platform::FrameTask Load_IE() override;

 private:
  // The GET of what the file still lacks, and the file's check at its end.
  ferry::platform::FrameTask Receive_IE(ferry::platform::net::HttpRequest get, int64_t total, int64_t stored);
  ferry::platform::net::HttpRequest MakeRequest(const char* method) const;
  void CloseResponse() override;

  // The running request (HEAD, then GET), kept so that a pause can end it.
  std::shared_ptr<ferry::platform::net::HttpCall> response;
};

}  // namespace Framework::Inner
