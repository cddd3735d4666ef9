// Any bytes read as a zip archive's directory: no read outside them, every entry it reports lies
// inside them, in order, and a slice of entries that lie apart reads back as an archive holding
// just those entries.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "ferry/net/zip_directory.h"

namespace {

using namespace Framework::Inner;

void CheckSlice(std::span<const uint8_t> bytes, const ZipDirectory& directory, size_t first, size_t last) {
  const std::string tail = SliceDirectory(bytes, directory, first, last);
  if (tail.empty()) return;
  const ZipSliceBytes at = SliceBytes(directory, first, last);
  std::string slice(reinterpret_cast<const char*>(bytes.data() + at.begin), at.end - at.begin);
  slice += tail;
  const auto again = ReadZipDirectory({reinterpret_cast<const uint8_t*>(slice.data()), slice.size()});
  if (!again || again->entries.size() != last - first || again->offset != at.end - at.begin) std::abort();
  for (size_t i = 0; i < again->entries.size(); ++i) {
    const auto& was = directory.entries[first + i];
    const auto& is = again->entries[i];
    if (is.localHeaderOffset != was.localHeaderOffset - at.begin || is.compressedSize != was.compressedSize ||
        is.uncompressedSize != was.uncompressedSize || is.recordSize != was.recordSize) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto directory = ReadZipDirectory(bytes);
  if (!directory) return 0;
  uint64_t previous = 0;
  for (const auto& e : directory->entries) {
    if (e.localHeaderOffset + e.compressedSize > size || e.localHeaderOffset < previous) std::abort();
    if (e.recordOffset + e.recordSize > size) std::abort();
    previous = e.localHeaderOffset;
  }
  if (!EntriesLieApart(bytes, *directory)) return 0;
  const size_t count = directory->entries.size();
  CheckSlice(bytes, *directory, 0, count / 2);
  CheckSlice(bytes, *directory, count / 2, count);
  return 0;
}
