#pragma once
// The central directory of a zip archive in memory, read for planning only: how many bytes each
// entry takes in the archive and unpacked, in the order of the entries' places in the archive.
// Nothing when the directory is missing, damaged or in the zip64 form: the caller plans without it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Framework::Inner {

struct ZipDirectoryEntry {
  uint64_t localHeaderOffset = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
};

std::optional<std::vector<ZipDirectoryEntry>> ReadZipDirectory(std::span<const uint8_t> archive);

}  // namespace Framework::Inner
