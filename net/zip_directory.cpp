/*
 * Parses the central directory at the end of a zip archive in memory and builds small replacement
 * directories for runs of its entries. ReadZipDirectory finds the end record, walks the records it
 * points to and sorts them by local header offset; the other functions take that sorted result as
 * indices [first, last). EntriesLieApart has to hold for a run before SliceDirectory's output
 * describes it correctly. No state is kept between calls, and the archive is only read.
 */
#include "ferry/net/zip_directory.h"

#include <algorithm>

namespace Framework::Inner {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxCommentSize = 0xffff;

// Assembles the value byte by byte, so neither alignment nor host byte order matters: 50 4b 05 06
// gives 0x06054b50. There is no bounds check; callers make sure that at + width lies inside b, and
// width is at most 4.
uint32_t Le(std::span<const uint8_t> b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

void PutLe(std::string& out, uint32_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<ZipDirectory> ReadZipDirectory(std::span<const uint8_t> archive) {
  if (archive.size() < kEndSize) return std::nullopt;
  // The end record is the last thing in the file but for a comment of up to 64 KB.
  const size_t lowest = archive.size() - kEndSize - std::min(kMaxCommentSize, archive.size() - kEndSize);
  std::optional<size_t> end;
  // The condition tests before it decrements, so a 100-byte archive starts at 79 but first
  // examines 78, and lowest itself is still examined. Requiring the comment length to reach
  // exactly the archive's end rejects a signature that merely occurs inside a comment.
  for (size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
    if (Le(archive, at, 4) == kEndSignature && at + kEndSize + Le(archive, at + 20, 2) == archive.size()) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  const uint32_t count = Le(archive, *end + 10, 2);
  const uint32_t size = Le(archive, *end + 12, 4);
  const uint32_t offset = Le(archive, *end + 16, 4);
  // Values saturated to their maximum say the real ones are in a zip64 record.
  if (count == 0xffff || size == 0xffffffff || offset == 0xffffffff) return std::nullopt;
  // Widened to 64 bits because the sum of two 32-bit values could wrap and pass. Together with the
  // per-record checks below, this keeps every read inside the archive.
  if (uint64_t{offset} + size > *end) return std::nullopt;
  ZipDirectory directory;
  directory.offset = offset;
  auto& entries = directory.entries;
  entries.reserve(count);
  size_t at = offset;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kEntrySize > uint64_t{offset} + size || Le(archive, at, 4) != kEntrySignature) return std::nullopt;
    ZipDirectoryEntry e;
    e.compressedSize = Le(archive, at + 20, 4);
    e.uncompressedSize = Le(archive, at + 24, 4);
    e.localHeaderOffset = Le(archive, at + 42, 4);
    if (e.compressedSize == 0xffffffff || e.uncompressedSize == 0xffffffff || e.localHeaderOffset == 0xffffffff)
      return std::nullopt;
    if (e.localHeaderOffset + e.compressedSize > offset) return std::nullopt;
    e.recordOffset = at;
    // Name, extra field and comment follow the fixed 46 bytes, so a record with a 10-byte name and
    // nothing else takes 56.
    e.recordSize = static_cast<uint32_t>(kEntrySize + Le(archive, at + 28, 2) + Le(archive, at + 30, 2) +
                                         Le(archive, at + 32, 2));
    if (at + e.recordSize > uint64_t{offset} + size) return std::nullopt;
    entries.push_back(e);
    at += e.recordSize;
  }
  // recordOffset still leads to each record after sorting; entries with equal offsets keep their
  // directory order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
  return directory;
}

bool EntriesLieApart(std::span<const uint8_t> archive, const ZipDirectory& directory, size_t first, size_t last) {
  const auto& entries = directory.entries;
  if (directory.offset > archive.size()) return false;
  for (size_t i = first; i < std::min(last, entries.size()); ++i) {
    const uint64_t at = entries[i].localHeaderOffset;
    const uint64_t next = i + 1 < entries.size() ? entries[i + 1].localHeaderOffset : directory.offset;
    if (at + kLocalSize > next || Le(archive, at, 4) != kLocalSignature) return false;
    // The lengths come from the local header, whose extra field may differ in size from the one in
    // the central record.
    const uint64_t header = kLocalSize + Le(archive, at + 26, 2) + Le(archive, at + 28, 2);
    if (at + header + entries[i].compressedSize > next) return false;
  }
  return true;
}

ZipSliceBytes SliceBytes(const ZipDirectory& directory, size_t first, size_t last) {
  const auto& entries = directory.entries;
  return {first < entries.size() ? entries[first].localHeaderOffset : directory.offset,
          last < entries.size() ? entries[last].localHeaderOffset : directory.offset};
}

std::string SliceDirectory(std::span<const uint8_t> archive, const ZipDirectory& directory, size_t first, size_t last) {
  last = std::min(last, directory.entries.size());
  const ZipSliceBytes bytes = SliceBytes(directory, first, last);
  std::string out;
  for (size_t i = first; i < last; ++i) {
    const auto& e = directory.entries[i];
    const size_t from = out.size();
    out.append(reinterpret_cast<const char*>(archive.data() + e.recordOffset), e.recordSize);
    // Counted from the slice's start: in a slice beginning at 5000, an entry at 5300 gets 300.
    // Only the copy in out is patched.
    const auto rebased = static_cast<uint32_t>(e.localHeaderOffset - bytes.begin);
    for (size_t b = 0; b < 4; ++b) out[from + 42 + b] = static_cast<char>((rebased >> (8 * b)) & 0xff);
  }
  const size_t records = out.size();
  // Readers look for a zip64 locator just before the end record.
  if (records >= kZip64LocatorSize &&
      Le({reinterpret_cast<const uint8_t*>(out.data()), out.size()}, records - kZip64LocatorSize, 4) ==
          kZip64LocatorSignature) {
    // Distinct from an empty run, which still yields a 22-byte end record.
    return {};
  }
  const auto count = static_cast<uint32_t>(last > first ? last - first : 0);
  PutLe(out, kEndSignature, 4);
  PutLe(out, 0, 2);  // this disk
  PutLe(out, 0, 2);  // the directory's disk
  PutLe(out, count, 2);
  PutLe(out, count, 2);
  PutLe(out, static_cast<uint32_t>(records), 4);
  // The directory's offset equals the length of the slice's bytes, since it is placed directly
  // after them.
  PutLe(out, static_cast<uint32_t>(bytes.end - bytes.begin), 4);
  PutLe(out, 0, 2);  // no comment
  return out;
}

}  // namespace Framework::Inner
