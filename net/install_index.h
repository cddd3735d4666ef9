#pragma once
// What an installed asset folder held when it was recorded: each file's size, times, inode and
// MD5. A later launch may trust a file whose stamps have not moved since instead of hashing it
// again, the way a version-control index does. One index file per folder, replaced atomically; a
// damaged, foreign or other-format index reads as none, and the folder is then hashed in full.
//
// Trust needs every stamp to match and the file's modification time to be strictly earlier than
// the index's own time (taken from the file system's clock after every file was stamped): a file
// changed within the same clock tick as its record cannot be told from the recorded one, so it
// is hashed ("racy"). The change time is part of the stamp, so restoring an old modification time
// after rewriting a file in place does not hide the rewrite; a rewrite of the same size with both
// times forged (a clock set back, or the raw device written) is what only a full check sees.
//
// Format (little-endian), version 1:
//   "FRYINDEX" u32 version u32 count i64 indexTimeNs
//   u16 len + asset name, u16 len + asset version
//   count × { u16 len + file name, i64 size, i64 mtimeNs, i64 ctimeNs, u64 inode, u64 device,
//             16 bytes MD5 }
//   16 bytes: MD5 of everything before

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Framework::Inner {

struct FileStamp {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file at path; nothing when there is none there (also a link, which is
// never followed, or a folder).
std::optional<FileStamp> StampOf(const std::filesystem::path& path);
// The same for name inside the open folder at.
std::optional<FileStamp> StampOfAt(int at, const char* name);

using Md5Digest = std::array<uint8_t, 16>;
// 32 hexadecimal digits, lower case only (the form digests are compared in); nothing otherwise.
std::optional<Md5Digest> ParseMd5Hex(std::string_view hex);

class InstallIndex {
 public:
  struct Record {
    std::string_view fileName;
    FileStamp stamp;
    Md5Digest md5{};
  };

  InstallIndex() = default;
  InstallIndex(std::string assetName, std::string assetVer);

  const std::string& AssetName() const { return assetName_; }
  const std::string& AssetVer() const { return assetVer_; }
  // The file system's time when the index was written; 0 before.
  int64_t IndexTimeNs() const { return indexTimeNs_; }
  size_t size() const;

  // Adds or replaces a file's record. False (nothing added) for a digest that is not lower-case
  // hexadecimal or a name longer than 65,535 bytes.
  bool Set(std::string_view fileName, const FileStamp& stamp, std::string_view md5Hex);
  void Remove(std::string_view fileName);
  std::optional<Record> Find(std::string_view fileName) const;

  // Whether the file's record vouches for it: same stamps, recorded digest equal to expectedMd5,
  // and modified strictly before the index was written.
  bool Trusts(std::string_view fileName, const FileStamp& now, std::string_view expectedMd5) const;

  std::string Encode() const;
  static std::optional<InstallIndex> Decode(std::string_view bytes);

  // Writes the index to path (atomically, flushed), first taking its time from the file system's
  // clock. The empty string on success, else why it failed (the old file then stays).
  std::string WriteTo(const std::filesystem::path& path);
  // Nothing when the file is missing, unreadable, damaged or of another format.
  static std::optional<InstallIndex> ReadFrom(const std::filesystem::path& path);

 private:
  struct Entry {
    uint32_t nameOffset = 0;
    uint16_t nameSize = 0;
    mutable bool removed = false;  // set by the lazy lookup order too
    FileStamp stamp;
    Md5Digest md5{};
  };
  std::string_view NameOf(const Entry& e) const { return {names_.data() + e.nameOffset, e.nameSize}; }
  const Entry* Lookup(std::string_view fileName) const;
  Entry* Lookup(std::string_view fileName);
  void Reindex() const;

  std::string assetName_;
  std::string assetVer_;
  int64_t indexTimeNs_ = 0;
  // Names live in one buffer; records point into it. The name order for lookups is rebuilt
  // lazily after additions, so building an index of many files costs one sort.
  std::string names_;
  std::vector<Entry> entries_;
  mutable std::vector<uint32_t> byName_;
  mutable bool sorted_ = true;
};

}  // namespace Framework::Inner
