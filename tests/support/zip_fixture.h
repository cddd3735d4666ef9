#pragma once
// Builds real zip archives for tests with the zip command.

#include <filesystem>
#include <map>
#include <string>

namespace ferry::test {

// Writes files (relative path -> bytes) below a fresh folder next to zipPath and zips them with
// their relative paths as entry names. Throws on failure.
void MakeZip(const std::filesystem::path& zipPath, const std::map<std::string, std::string>& files);

// True when Info-ZIP's unzip refuses every entry of the archive (or just that entry) as encrypted with another
// password. The traditional encryption checks a password against one byte of each entry's random
// header, so a wrong password passes once in 256 headers and the entry then reads as damage: a
// test about a wrong password makes its archive again until this holds.
bool EveryEntryRefusesPassword(const std::filesystem::path& zipPath, const std::string& password,
                               const std::string& entry = "");

}  // namespace ferry::test
