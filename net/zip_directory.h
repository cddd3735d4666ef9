#pragma once
// The central directory of a zip archive in memory: how many bytes each entry takes in the
// archive and unpacked, in the order of the entries' places in the archive. Nothing when the
// directory is missing, damaged or in the zip64 form: callers then go through a full reader.
//
// When the entries lie apart (EntriesLieApart), any run of them is an archive of its own: its
// bytes from the first one's local header up to the next entry, followed by SliceDirectory.
// Readers of such a slice see only its entries, so slices of one archive can be read side by side
// without each passing over the entries before it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Framework::Inner {

struct ZipDirectoryEntry {
  uint64_t localHeaderOffset = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  // The entry's record in the central directory.
  uint64_t recordOffset = 0;
  uint32_t recordSize = 0;
};

struct ZipDirectory {
  std::vector<ZipDirectoryEntry> entries;  // by place in the archive
  uint64_t offset = 0;                     // where the directory starts, after the last entry
};

std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> archive);

// Whether each of entries [first, last) starts with a local header where the directory says, and
// its header and stored bytes end before the next entry starts. Not so in archives with bytes put
// in front (offsets left as they were) or with entries that share bytes.
bool EntriesLieApart(std::span<const uint8_t> archive, const ZipDirectory& directory, size_t first = 0,
                     size_t last = SIZE_MAX);

// Where the bytes of entries [first, last) begin and end in the archive.
struct ZipSliceBytes {
  uint64_t begin = 0;
  uint64_t end = 0;
};
ZipSliceBytes SliceBytes(const ZipDirectory& directory, size_t first, size_t last);

// The central directory and end record that follow a slice's bytes to make it an archive:
// the entries' records with their offsets counted from the slice's start. Empty when the end
// could be taken for a zip64 one. Only for entries that lie apart.
std::string SliceDirectory(std::span<const uint8_t> archive, const ZipDirectory& directory, size_t first, size_t last);

}  // namespace Framework::Inner
