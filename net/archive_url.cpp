#include "ferry/net/archive_url.h"

#include "ferry/platform/format.h"

namespace Framework::Inner {

std::string EscapeArchiveName(std::string_view folderName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(folderName.size());
  for (unsigned char c : folderName) {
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

std::string ArchiveUrl(std::string_view urlTemplate, std::string_view folderName) {
  return ferry::platform::ReplaceAll(std::string(urlTemplate), "{0}", EscapeArchiveName(folderName));
}

}  // namespace Framework::Inner
