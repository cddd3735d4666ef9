/*
 * Converts between paths and percent-escaped URIs, and picks the scheme or host out of an address.
 * The escaping and scheme functions scan bytes by hand and cannot fail; UriHost leaves the parsing
 * to libcurl and returns an Error when that fails.
 */
#include "ferry/platform/uri.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace ferry::platform {
namespace {
// Returns -1 for a non-digit, which PercentDecode takes as "not an escape".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Bytes are taken unsigned so that c >> 4 stays within 0..15: the UTF-8 bytes C3 A9 become
  // "%C3%A9".
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string FileUriFromPath(std::string_view absolutePath) { return "file://" + PercentEncodePath(absolutePath); }

// Decodes in a single pass, so "%2541" gives "%41" and not "A".
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own ++i steps over the "%".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// A drive letter counts as a scheme too: "C:/x" gives "c", while "a/b:c" gives none because the
// slash ends the scan.
std::string UriScheme(std::string_view text) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (size_t i = 1; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') {
      std::string s(text.substr(0, i));
      for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

Result<std::string> UriHost(std::string_view url, Brackets brackets) {
  auto fail = [&](const char* reason, CURLUcode rc) -> Error {
    return Error::Of(ErrorCategory::Parse, ParseCode::Syntax,
                     "cannot read the host of \"" + std::string(url) + "\": " + reason, rc);
  };
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) return fail("out of memory", CURLUE_OUT_OF_MEMORY);
  // curl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  // Only the host is wanted: a path with blanks (a folder's name, say) does not hide it.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME | CURLU_ALLOW_SPACE;
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), flags); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc), rc);
  char* part = nullptr;
  if (CURLUcode rc = curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc), rc);
  }
  // curl allocated part, so it is copied before curl_free releases it.
  std::string host = part;
  curl_free(part);
  if (brackets == Brackets::Strip && host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

}  // namespace ferry::platform
