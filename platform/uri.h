#pragma once
// File addresses: percent-escaping of paths into "file://" URIs and back.

#include <string>
#include <string_view>

namespace ferry::platform {

// "file://" + the absolute path with every byte other than letters, digits, "-._~/" escaped.
std::string FileUriFromPath(std::string_view absolutePath);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The scheme of an address in lower case ("file", "jar", "https"), or empty when text has none
// (a plain path).
std::string UriScheme(std::string_view text);

}  // namespace ferry::platform
