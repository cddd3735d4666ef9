/*
 * Keeps a stamp and an MD5 per file name in memory and converts the whole table to and from one
 * checksummed byte string. Set appends records and marks the name order stale; the next Lookup,
 * size or Encode sorts it through Reindex, which also flags the older of two records with one
 * name. Removal only sets a flag too, and Encode leaves flagged records out. WriteTo takes the
 * index time before encoding, and Trusts measures file times against it. Because const queries may
 * sort, threads sharing an index need a lock around them as well.
 */
#include "ferry/net/install_index.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "ferry/platform/atomic_file.h"

namespace Framework::Inner {

namespace {

constexpr std::string_view kMagic = "FRYINDEX";
constexpr uint32_t kVersion = 1;
constexpr size_t kDigestSize = 16;
// u16 name length + five 8-byte stamps + the digest: the least a record takes.
constexpr size_t kMinRecordSize = 2 + 5 * 8 + kDigestSize;

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The values are matched to FileStamp's fields by position. Modification and change time have the
// same type, so swapping them would still compile.
FileStamp FromStat(const struct stat& st) {
  return {st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_dev)};
}

Md5Digest Md5Of(std::string_view bytes) {
  Md5Digest digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

class Writer {
 public:
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void Text(std::string_view s) {
    U16(static_cast<uint16_t>(s.size()));
    out.append(s);
  }
  void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  std::string out;

 private:
  // Little-endian whatever the host: written byte by byte.
  void Bytes(const void* value, int n) {
    uint64_t v = 0;
    std::memcpy(&v, value, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
};

// Takes values from the front of in_ and reports false when too few bytes are left. at_ never
// passes the end, so in_.size() - at_ cannot wrap around. Text and Raw hand out views into the
// input rather than copies, so the input has to outlive them.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool U16(uint16_t& v) { return Bytes(v, 2); }
  bool U32(uint32_t& v) { return Bytes(v, 4); }
  bool U64(uint64_t& v) { return Bytes(v, 8); }
  bool I64(int64_t& v) {
    uint64_t u = 0;
    if (!U64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
  }
  bool Text(std::string_view& s) {
    uint16_t n = 0;
    return U16(n) && Raw(s, n);
  }
  bool Raw(std::string_view& s, size_t n) {
    if (in_.size() - at_ < n) return false;
    s = in_.substr(at_, n);
    at_ += n;
    return true;
  }
  size_t Left() const { return in_.size() - at_; }

 private:
  template <class T>
  bool Bytes(T& v, int n) {
    if (in_.size() - at_ < static_cast<size_t>(n)) return false;
    uint64_t u = 0;
    // The cast to uint8_t keeps a byte above 0x7f from spreading its sign bit over the higher
    // ones. Bytes 02 01 give 2 + 1 * 256 = 258.
    for (int i = 0; i < n; ++i) u |= uint64_t{static_cast<uint8_t>(in_[at_ + i])} << (8 * i);
    at_ += static_cast<size_t>(n);
    v = static_cast<T>(u);
    return true;
  }
  std::string_view in_;
  size_t at_ = 0;
};

// The file system's idea of now: the modification time of a file made for the purpose. Stamps
// come from that clock, which may lag the system's fine clock by a tick.
std::optional<int64_t> FileSystemNow(const std::filesystem::path& beside, std::string* error) {
  // The probe lies in the index's own folder, so that its time comes from the file system that
  // will hold the index.
  std::string probe = beside.string() + ".clock";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + probe + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st{};
  int rc = ::fstat(fd, &st);
  int saved = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (rc != 0) {
    *error = "cannot read the time of " + probe + ": " + std::strerror(saved);
    return std::nullopt;
  }
  return Nanoseconds(st.st_mtim);
}

}  // namespace

std::optional<FileStamp> StampOfAt(int at, const char* name) {
  struct stat st{};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FromStat(st);
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) { return StampOfAt(AT_FDCWD, path.c_str()); }

std::optional<Md5Digest> ParseMd5Hex(std::string_view hex) {
  if (hex.size() != 2 * kDigestSize) return std::nullopt;
  Md5Digest digest{};
  for (size_t i = 0; i < hex.size(); ++i) {
    char c = hex[i];
    int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nibble < 0) return std::nullopt;
    // The first digit of a pair ends up in the high half: for "a7" the byte is 10, then 10 * 16 +
    // 7 = 167.
    digest[i / 2] = static_cast<uint8_t>(digest[i / 2] << 4 | nibble);
  }
  return digest;
}

InstallIndex::InstallIndex(std::string assetName, std::string assetVer)
    : assetName_(std::move(assetName)), assetVer_(std::move(assetVer)) {}

bool InstallIndex::Set(std::string_view fileName, const FileStamp& stamp, std::string_view md5Hex) {
  auto digest = ParseMd5Hex(md5Hex);
  if (!digest || fileName.size() > UINT16_MAX) return false;
  // Only a current order is searched. While it is stale, a repeated name is simply appended and
  // Reindex settles it, so filling an index does not sort once per file.
  if (sorted_) {
    if (Entry* e = Lookup(fileName)) {
      e->stamp = stamp;
      e->md5 = *digest;
      return true;
    }
  }
  Entry e;
  e.nameOffset = static_cast<uint32_t>(names_.size());
  e.nameSize = static_cast<uint16_t>(fileName.size());
  e.stamp = stamp;
  e.md5 = *digest;
  names_.append(fileName);
  entries_.push_back(e);
  sorted_ = false;
  return true;
}

void InstallIndex::Remove(std::string_view fileName) {
  // Lookup sorts first if needed, so older duplicates are already flagged and removing the
  // standing record cannot bring one of them back.
  if (Entry* e = Lookup(fileName)) e->removed = true;
}

// Sorts the lookup order by name; of records added twice the later one stands.
void InstallIndex::Reindex() const {
  byName_.resize(entries_.size());
  for (uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
  // Stability matters: equal names keep the order in which they were added, so the newest is last
  // in its run. With "a" at entries 0 and 3, byName_ holds 0 before 3 and the loop below flags 0.
  std::stable_sort(byName_.begin(), byName_.end(),
                   [this](uint32_t a, uint32_t b) { return NameOf(entries_[a]) < NameOf(entries_[b]); });
  for (size_t i = 0; i + 1 < byName_.size(); ++i) {
    if (NameOf(entries_[byName_[i]]) == NameOf(entries_[byName_[i + 1]])) entries_[byName_[i]].removed = true;
  }
  sorted_ = true;
}

const InstallIndex::Entry* InstallIndex::Lookup(std::string_view fileName) const {
  if (!sorted_) Reindex();
  auto it = std::partition_point(byName_.begin(), byName_.end(), [&](uint32_t i) {
    return NameOf(entries_[i]) < fileName;
  });
  // Removed duplicates sort before the record that stands.
  for (; it != byName_.end() && NameOf(entries_[*it]) == fileName; ++it) {
    if (!entries_[*it].removed) return &entries_[*it];
  }
  return nullptr;
}

InstallIndex::Entry* InstallIndex::Lookup(std::string_view fileName) {
  return const_cast<Entry*>(std::as_const(*this).Lookup(fileName));
}

std::optional<InstallIndex::Record> InstallIndex::Find(std::string_view fileName) const {
  const Entry* e = Lookup(fileName);
  if (!e) return std::nullopt;
  // The name is a view into names_, so a later Set that appends can leave it dangling.
  return Record{NameOf(*e), e->stamp, e->md5};
}

size_t InstallIndex::size() const {
  if (!sorted_) Reindex();
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

bool InstallIndex::Trusts(std::string_view fileName, const FileStamp& now, std::string_view expectedMd5) const {
  const Entry* e = Lookup(fileName);
  // Both times must lie before the index time: with index time 5000, a file with mtime 4000 and
  // ctime 5000 is refused even if its stamp matches. An index never written has time 0, which
  // refuses files dated 1970 or later.
  if (!e || e->stamp != now || now.mtimeNs >= indexTimeNs_ || now.ctimeNs >= indexTimeNs_) return false;
  auto expected = ParseMd5Hex(expectedMd5);
  return expected && *expected == e->md5;
}

std::string InstallIndex::Encode() const {
  if (!sorted_) Reindex();
  Writer w;
  w.Raw(kMagic.data(), kMagic.size());
  w.U32(kVersion);
  // size() counts exactly the entries the loop below does not skip. The two must agree, or Decode
  // runs out of bytes or finds some left over.
  w.U32(static_cast<uint32_t>(size()));
  w.I64(indexTimeNs_);
  w.Text(assetName_);
  w.Text(assetVer_);
  for (const Entry& e : entries_) {
    if (e.removed) continue;
    w.Text(NameOf(e));
    w.I64(e.stamp.size);
    w.I64(e.stamp.mtimeNs);
    w.I64(e.stamp.ctimeNs);
    w.U64(e.stamp.inode);
    w.U64(e.stamp.device);
    w.Raw(e.md5.data(), e.md5.size());
  }
  Md5Digest sum = Md5Of(w.out);
  w.Raw(sum.data(), sum.size());
  return std::move(w.out);
}

std::optional<InstallIndex> InstallIndex::Decode(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + kDigestSize || !bytes.starts_with(kMagic)) return std::nullopt;
  std::string_view body = bytes.substr(0, bytes.size() - kDigestSize);
  Md5Digest sum = Md5Of(body);
  if (std::memcmp(sum.data(), bytes.data() + body.size(), kDigestSize) != 0) return std::nullopt;

  Reader r(body.substr(kMagic.size()));
  uint32_t version = 0, count = 0;
  InstallIndex index;
  std::string_view name, ver;
  // A record takes at least 58 bytes, so count is bounded before reserve allocates for it: with
  // 580 bytes left, a count of 11 is refused.
  if (!r.U32(version) || version != kVersion || !r.U32(count) || !r.I64(index.indexTimeNs_) || !r.Text(name) ||
      !r.Text(ver) || count > r.Left() / kMinRecordSize) {
    return std::nullopt;
  }
  index.assetName_ = name;
  index.assetVer_ = ver;
  index.entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view fileName, md5;
    FileStamp s;
    if (!r.Text(fileName) || !r.I64(s.size) || !r.I64(s.mtimeNs) || !r.I64(s.ctimeNs) || !r.U64(s.inode) ||
        !r.U64(s.device) || !r.Raw(md5, kDigestSize)) {
      return std::nullopt;
    }
    Entry e;
    e.nameOffset = static_cast<uint32_t>(index.names_.size());
    e.nameSize = static_cast<uint16_t>(fileName.size());
    e.stamp = s;
    std::memcpy(e.md5.data(), md5.data(), kDigestSize);
    index.names_.append(fileName);
    index.entries_.push_back(e);
  }
  if (r.Left() != 0) return std::nullopt;
  // The records were appended without Set, so byName_ is still empty; left at true, sorted_ would
  // make every lookup miss.
  index.sorted_ = false;
  return index;
}

std::string InstallIndex::WriteTo(const std::filesystem::path& path) {
  std::string error;
  auto now = FileSystemNow(path, &error);
  if (!now) return error;
  // The time is part of the encoded bytes and must be set before Encode. If writing fails the
  // earlier time returns, so that Trusts does not measure against an index that was never stored.
  int64_t previous = std::exchange(indexTimeNs_, *now);
  error = ferry::platform::FailureText(ferry::platform::WriteFileAtomically(path, Encode()));
  if (!error.empty()) indexTimeNs_ = previous;
  return error;
}

std::optional<InstallIndex> InstallIndex::ReadFrom(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return Decode(bytes);
}

}  // namespace Framework::Inner
