#pragma once
// The address of an asset folder's archive: the configuration's template with "{0}" standing for
// the archive's name (FolderName). The name is data, not a piece of URL: every byte that a URL
// path cannot carry as it stands is percent-encoded ("a b#1.zip" becomes "a%20b%231.zip"), "%"
// among them, so a name that looks encoded already is still asked for by its own name; "/" stays,
// for names that lead into a folder of the server. Both download routes of the launcher and
// ferry-pack verify form their addresses here.

#include <string>
#include <string_view>

namespace Framework::Inner {

// Letters, digits and "-._~/" as they are; every other byte as "%XX".
std::string EscapeArchiveName(std::string_view folderName);

// urlTemplate with every "{0}" replaced by the escaped folderName.
std::string ArchiveUrl(std::string_view urlTemplate, std::string_view folderName);

}  // namespace Framework::Inner
