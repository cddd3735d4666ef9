#pragma once
// Builds real zip archives for tests with the zip command.

#include <filesystem>
#include <map>
#include <string>

namespace ferry::test {

// Writes files (relative path -> bytes) below a fresh folder next to zipPath and zips them with
// their relative paths as entry names. Throws on failure.
void MakeZip(const std::filesystem::path& zipPath, const std::map<std::string, std::string>& files);

}  // namespace ferry::test
