#include "ferry/net/zip_directory.h"

#include <algorithm>

namespace Framework::Inner {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kMaxCommentSize = 0xffff;

uint32_t Le(std::span<const uint8_t> b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

std::optional<std::vector<ZipDirectoryEntry>> ReadZipDirectory(std::span<const uint8_t> archive) {
  if (archive.size() < kEndSize) return std::nullopt;
  // The end record is the last thing in the file but for a comment of up to 64 KB.
  const size_t lowest = archive.size() - kEndSize - std::min(kMaxCommentSize, archive.size() - kEndSize);
  std::optional<size_t> end;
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
  if (uint64_t{offset} + size > *end) return std::nullopt;
  std::vector<ZipDirectoryEntry> entries;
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
    entries.push_back(e);
    at += kEntrySize + Le(archive, at + 28, 2) + Le(archive, at + 30, 2) + Le(archive, at + 32, 2);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
  return entries;
}

}  // namespace Framework::Inner
