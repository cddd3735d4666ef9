#include "ferry/platform/net/http_common.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "ferry/platform/uri.h"

namespace ferry::platform::net {
namespace {

std::string Trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // base() gives the position just past the last non-space, so " a b " ends as "a b". A blank
  // string is already empty after the first erase.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  // libcurl allocates value, so it goes back through curl_free once copied. A missing part and a
  // failed lookup both come out as an empty string.
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string s(value);
  curl_free(value);
  return s;
}

bool ValidHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

std::string TooLargeText(uint64_t limit) {
  return "The answer is larger than " + std::to_string(limit) + " bytes (maxResponseBytes)";
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<NamedRoute> RouteByName(const std::string& url, const std::string& hostName, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<NamedRoute> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::string name = hostName;
  if (auto colon = name.rfind(':'); colon != std::string::npos && name.find(']') == std::string::npos) {
    name.resize(colon);
  }
  // The name is pasted into connectTo, whose fields are separated by colons, so it is checked
  // before use.
  if (!ValidHostName(name)) return fail("Invalid host name for the request");
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("Malformed URL: " + url);
  // Host and port are read before the host is replaced below, as connectTo needs the original
  // ones. CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none.
  std::string host = UrlPart(u.get(), CURLUPART_HOST);
  std::string port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || port.empty()) return fail("Malformed URL: " + url);
  if (curl_url_set(u.get(), CURLUPART_HOST, name.c_str(), 0) != CURLUE_OK) return fail("Invalid host name for the request");
  NamedRoute route;
  route.url = UrlPart(u.get(), CURLUPART_URL);
  route.connectTo = name + ":" + port + ":" + host + ":" + port;
  if (route.url.empty()) return fail("Malformed URL: " + url);
  return route;
}

bool ResponseHeadParser::Feed(const char* data, size_t size, bool followRedirects) {
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A status line discards what an earlier interim answer or redirect left behind, so headers from
  // different answers never mix.
  if (line.rfind("HTTP/", 0) == 0) {
    status_ = 0;
    reason_.clear();
    headers_.clear();
    complete_ = false;
    statusLine_ = Trim(line);
    size_t sp = statusLine_.find(' ');
    if (sp != std::string::npos) {
      size_t sp2 = statusLine_.find(' ', sp + 1);
      // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the code is the 3 characters
      // from 9, "404". Without a second space the code runs to the end and the reason stays empty.
      std::string code = statusLine_.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
      // On unreadable digits from_chars leaves status_ at 0, and a head with status 0 is never
      // reported as complete.
      std::from_chars(code.data(), code.data() + code.size(), status_);
      if (sp2 != std::string::npos) reason_ = Trim(statusLine_.substr(sp2 + 1));
    }
    return false;
  }
  if (line.empty()) {
    // complete_ keeps a later blank line from reporting the same head twice.
    if (status_ == 0 || complete_) return false;
    if (status_ < 200) return false;  // interim answer; the real head follows
    bool redirect = status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    if (followRedirects && redirect && headers_.count("Location")) return false;
    complete_ = true;
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string name = Trim(line.substr(0, colon));
  std::string value = Trim(line.substr(colon + 1));
  auto [it, inserted] = headers_.emplace(name, value);
  // A repeated header is joined in arrival order: "a" then "b" gives "a, b".
  if (!inserted) it->second += ", " + value;
  return false;
}

int64_t ResponseHeadParser::contentLength() const {
  auto it = headers_.find("Content-Length");
  if (it == headers_.end()) return -1;
  int64_t n = -1;
  const std::string& v = it->second;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole value must be one non-negative number. A repeated header joined to "10, 10" stops at
  // the comma and counts as unreadable.
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return -1;
  return n;
}

CurlList& CurlList::operator=(CurlList&& other) noexcept {
  if (this != &other) {
    // The old list is freed before the new one is taken over; without the self check, list_ would
    // end up pointing at freed memory.
    curl_slist_free_all(list_);
    list_ = std::exchange(other.list_, nullptr);
  }
  return *this;
}

bool CurlList::Append(const std::string& line) {
  // On failure curl_slist_append returns null and leaves the old list intact, so assigning
  // straight to list_ would leak it.
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  if (!grown) return false;
  list_ = grown;
  return true;
}

std::vector<std::string> CurlList::Lines() const {
  std::vector<std::string> lines;
  for (const curl_slist* l = list_; l; l = l->next) lines.emplace_back(l->data);
  return lines;
}

CurlList HeaderList(const std::vector<std::pair<std::string, std::string>>& headers) {
  CurlList list;
  for (const auto& [name, value] : headers) {
    // A line break would let a value smuggle in further headers.
    if ((name + value).find_first_of("\r\n") != std::string::npos || name.empty()) continue;
    // libcurl takes "Name:" as an order to remove that header, so an empty value needs the form
    // "Name;".
    list.Append(value.empty() ? name + ";" : name + ": " + value);
  }
  list.Append("Expect:");
  return list;
}

bool CurlRequestLists::Apply(CURL* easy, const CurlRequest& request, std::string* error) {
  std::string url(request.url);
  if (!request.hostName.empty()) {
    auto route = RouteByName(url, std::string(request.hostName), error);
    if (!route) return false;
    url = std::move(route->url);
    connectTo_ = CurlList();
    connectTo_.Append(route->connectTo);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_.get());
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (request.maxRedirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
    // What was asked for over TLS never continues in the clear.
    if (UriScheme(url) == "https") curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  auto sendBody = [&] {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  };
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    sendBody();
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
    if (!request.body.empty()) sendBody();
  }
  if (request.minBytesPerSecond > 0 && request.minRateSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.minBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.minRateSeconds);
  }
  if (request.acceptCompressed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (request.rangeFrom >= 0) {
    curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(request.rangeFrom) + "-").c_str());
  }
  static const std::vector<std::pair<std::string, std::string>> kNone;
  headers_ = HeaderList(request.headers ? *request.headers : kNone);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
  return true;
}

}  // namespace ferry::platform::net
