#pragma once
// DNSResolveUtil: the launcher's way around system resolvers that hand out wrong or blocked
// addresses for the publisher's servers.
//
//   * Modes per kind of traffic, read from the package file "HttpDNSConfig.json" (LoadConfig_IE
//     through the engine web request, LoadConfig through the file-system adapter). A load that
//     fails for any reason leaves the resolver disabled with an empty query prefix; until the
//     first load ends, the query prefix is the deployment setting's.
//   * ReqeustResolveHots: one DNS-over-HTTPS JSON lookup of a host's IPv4 address (no cache).
//   * PostHttpWebrequestTask: a JSON POST over the platform HTTP client, optionally to an IP
//     address while TLS and the Host header use the real name.
//   * GetHostIPAddress: the system resolver, on the worker pool, for the game's use.
//
// Everything here is main-thread only. The frame tasks must be started on a component (they take
// their arguments by value) and each ends after at most one of its callbacks; a POST always ends
// in exactly one. Callbacks run on the main thread; one that throws is logged and goes no further.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ferry/net/http_dns_type_define.h"
#include "ferry/net/post_options.h"
#include "ferry/platform/async_operation.h"
#include "ferry/platform/error.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/net/ip_address.h"

namespace Framework::Inner {

using IPAddress = ferry::platform::net::IPAddress;

// A system-resolver lookup. Done on the main thread, on a frame after the call.
class HostAddressLookup : public ferry::platform::AsyncOperation {
 public:
  bool IsDone() const override { return done_; }
  // The first address the system gave, or nothing when the name did not resolve.
  const std::optional<IPAddress>& address() const { return address_; }

 private:
  friend class DNSResolveUtil;
  bool done_ = false;
  std::optional<IPAddress> address_;
};

// Reads a DNS-over-HTTPS JSON answer: the address of its first IPv4 ("type" 1) record, or the
// parse error whose text the lookup hands to onFail. Any thread; never throws.
ferry::platform::Result<IPAddress> ReadDnsAnswer(const std::string& text);

class DNSResolveUtil {
 public:
  DNSResolveUtil() = delete;

  static constexpr const char* ConfigFileName = "HttpDNSConfig.json";

  // The stored configuration as the file gave it (the properties below apply httpDNSEnable).
  struct Config {
    std::string QuerySchem;
    bool httpDNSEnable = false;
    int32_t httpDNSType_FileDownload = 0;
    int32_t httpDNSType_GetBundle = 0;
    int32_t httpDNSType_GetToken = 0;
    int32_t httpDNSType_ClientSocket = 0;
  };
  static Config CurrentConfig();
  static std::string QuerySchem();

  static int32_t HttpDNSType_FileDownload();
  static int32_t HttpDNSType_GetBundle();
  static int32_t HttpDNSType_GetToken();
  static int32_t HttpDNSType_ClientSocket();

  // The package address of the configuration file.
  static std::string ConfigPath();
  static ferry::platform::FrameTask LoadConfig_IE();
  static void LoadConfig();

  using ResolveSuccess = std::function<void(int32_t code, const std::string& host, const IPAddress& address)>;
  using ResolveFail = std::function<void(const std::string& message)>;
  // code is always 0. A host that already is an address literal is answered at once, unasked.
  static ferry::platform::FrameTask ReqeustResolveHots(std::string host, ResolveSuccess callBack, ResolveFail onFail);

  using PostSuccess = std::function<void(const std::string& answer)>;
  // status 0 with the transport's text when no complete answer came.
  using PostFail = std::function<void(int32_t status, const std::string& description)>;
  // oriHost: empty, or the name for TLS and the Host header when url names an address. Only 200
  // reaches callBack, and a 304 when options carry a validator.
  static ferry::platform::FrameTask PostHttpWebrequestTask(std::string url, std::string oriHost, std::string jsonBody,
                                                           PostSuccess callBack, PostFail onFail,
                                                           PostOptions options = {});

  // Never blocks: getaddrinfo runs on the worker pool. done (optional) runs when the lookup is.
  static std::shared_ptr<HostAddressLookup> GetHostIPAddress(
      const std::string& host, std::function<void(const std::optional<IPAddress>&)> done = nullptr);

  // Tests: back to the start-up state.
  static void ResetForTesting();

 private:
  static bool ParseAndStore(const std::string& text, std::string* error);
  static void ResetToFailure();
  static void LogSummary();
};

}  // namespace Framework::Inner
