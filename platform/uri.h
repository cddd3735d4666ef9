#pragma once
// Addresses: percent-escaping of paths into "file://" URIs and back, and the parts of a URL that
// the transports and the name lookup need.

#include <optional>
#include <string>
#include <string_view>

#include "ferry/platform/error.h"

namespace ferry::platform {

// The path with every byte other than ASCII letters, digits and "-._~/" as "%XX".
std::string PercentEncodePath(std::string_view path);

// "file://" + the absolute path, encoded as PercentEncodePath does.
std::string FileUriFromPath(std::string_view absolutePath);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The scheme of an address in lower case ("file", "jar", "https"), or empty when text has none
// (a plain path).
std::string UriScheme(std::string_view text);

// How an IPv6 literal's host comes back: "[::1]" as it stands in the URL (to find it there again),
// or "::1" for a name lookup.
enum class Brackets { Keep, Strip };

// The host of a URL as curl's parser reads it: user info, port, path, query and fragment dropped
// (blanks in them allowed); any scheme; a text without one starts at the host
// ("cdn.example.com/x"). A percent-escape in the host is decoded and an IPv6 zone is dropped.
// A parse error when there is no host or the URL does not parse, saying why and quoting the URL,
// with libcurl's CURLUcode as the raw code.
Result<std::string> UriHost(std::string_view url, Brackets brackets);

}  // namespace ferry::platform
