#pragma once
// Pieces shared by the two HTTP front ends (the engine web request transport and HttpClient):
// response-head parsing, request-header lists and the by-name route to an address.

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ferry/platform/web_request.h"

namespace ferry::platform::net {

// Connects to the URL's host (usually an IP address) while TLS (SNI and the certificate name
// check) and the Host header use hostName: the URL is rewritten to name hostName and libcurl is
// told to connect to the original host instead (CURLOPT_CONNECT_TO). hostName may carry a port
// ("name:443"); the URL's port is kept.
struct NamedRoute {
  std::string url;        // the URL with hostName as its host
  std::string connectTo;  // "hostName:port:originalHost:port"
};
std::optional<NamedRoute> RouteByName(const std::string& url, const std::string& hostName, std::string* error);

// The head of the final response, built from libcurl's header lines. Redirects and interim
// (1xx) answers start a fresh head.
class ResponseHeadParser {
 public:
  // One raw header line as libcurl hands it over (with its CR LF). Returns true when this line
  // completed the final response's head.
  bool Feed(const char* data, size_t size, bool followRedirects);
  bool complete() const { return complete_; }
  long status() const { return status_; }
  const std::string& statusLine() const { return statusLine_; }  // "HTTP/1.1 404 Not Found"
  const std::string& reason() const { return reason_; }          // "Not Found"
  const HeaderMap& headers() const { return headers_; }
  int64_t contentLength() const;  // -1 when absent or unreadable

 private:
  long status_ = 0;
  std::string statusLine_;
  std::string reason_;
  HeaderMap headers_;
  bool complete_ = false;
};

// "Name: value" lines for CURLOPT_HTTPHEADER; an empty value is sent as an empty header. Adds
// "Expect:" so bodies are sent without waiting for 100-continue. Caller frees with curl_slist_free_all.
curl_slist* BuildHeaderList(const std::vector<std::pair<std::string, std::string>>& headers);

// The failure text of an answer body that passed the in-memory limit (the deployment settings'
// maxResponseBytes).
std::string TooLargeText(uint64_t limit);

bool EqualsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace ferry::platform::net
