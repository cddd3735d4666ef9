/*
 * Escapes the name first and substitutes it afterwards, so the template's own characters stay as
 * written; a template without "{0}" comes back unchanged.
 */
#include "ferry/net/archive_url.h"

#include "ferry/platform/format.h"
#include "ferry/platform/uri.h"

namespace Framework::Inner {

std::string EscapeArchiveName(std::string_view folderName) { return ferry::platform::PercentEncodePath(folderName); }

std::string ArchiveUrl(std::string_view urlTemplate, std::string_view folderName) {
  return ferry::platform::ReplaceAll(std::string(urlTemplate), "{0}", EscapeArchiveName(folderName));
}

}  // namespace Framework::Inner
