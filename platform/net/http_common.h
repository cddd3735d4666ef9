#pragma once
// Pieces shared by the two HTTP front ends (the engine web request transport and HttpClient):
// response-head parsing, request-header lists and the by-name route to an address.

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// An owned curl_slist. libcurl reads header and connect-to lists for the whole transfer without
// copying them, so a transfer keeps its lists as long as its easy handle.
class CurlList {
 public:
  CurlList() = default;
  ~CurlList() { curl_slist_free_all(list_); }
  CurlList(CurlList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  CurlList& operator=(CurlList&& other) noexcept;
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;

  // False when libcurl is out of memory; the lines appended before stay.
  bool Append(const std::string& line);
  curl_slist* get() const { return list_; }
  std::vector<std::string> Lines() const;

 private:
  curl_slist* list_ = nullptr;
};

// "Name: value" lines for CURLOPT_HTTPHEADER; an empty value is sent as an empty header, a name
// or value with a line break is dropped. Adds "Expect:" so bodies are sent without waiting for
// 100-continue.
CurlList HeaderList(const std::vector<std::pair<std::string, std::string>>& headers);

// What the two front ends set alike on an easy handle; the views are read only during Apply,
// except body, which libcurl reads while it sends and which must outlive the transfer.
struct CurlRequest {
  std::string_view method = "GET";  // "GET", "HEAD", "POST"; others are sent as given
  std::string_view url;
  std::string_view hostName;  // route by name (RouteByName); empty for the URL's own host
  std::string_view body;
  const std::vector<std::pair<std::string, std::string>>* headers = nullptr;
  // Redirects followed at most; 0: an answer's Location is not followed. From an https URL only
  // https redirects are followed.
  long maxRedirects = 0;
  int64_t rangeFrom = -1;  // >= 0: "Range: bytes=<rangeFrom>-"
  // libcurl's low-speed limit: slower than this many bytes a second for this many seconds in a
  // row ends the transfer as timed out; 0 (either): none.
  long minBytesPerSecond = 0;
  long minRateSeconds = 0;
  // Accept-Encoding with every encoding this libcurl decodes; the body arrives decoded. Never for
  // a byte range: its offsets would count the encoded bytes.
  bool acceptCompressed = false;
};

// The lists of one transfer's request, kept for as long as the easy handle they were set on.
class CurlRequestLists {
 public:
  // Sets URL, route, redirects, method, body, range and headers. False (with *error) when the
  // by-name route cannot be built; nothing is sent then.
  bool Apply(CURL* easy, const CurlRequest& request, std::string* error);

 private:
  CurlList headers_;
  CurlList connectTo_;
};

// The failure text of an answer body that passed the in-memory limit (the deployment settings'
// maxResponseBytes).
std::string TooLargeText(uint64_t limit);

bool EqualsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace ferry::platform::net
