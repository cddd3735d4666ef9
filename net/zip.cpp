#include "ferry/net/zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ferry/net/zip_directory.h"
#include "ferry/platform/log.h"
#include "ferry/platform/no_follow.h"
#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {
namespace {

namespace fs = std::filesystem;
namespace Log = ferry::platform::Log;

// 437 is what the zip format assumes for unflagged names until someone says otherwise.
std::atomic<int> g_codePage{437};

// Large enough that the copy loop is not dominated by write calls, small enough to stay a
// fixed, bounded cost per unpacking. bench/zip builds variants with other sizes to compare.
#ifndef FERRY_ZIP_COPY_BUFFER_SIZE
#define FERRY_ZIP_COPY_BUFFER_SIZE (64 * 1024)
#endif
constexpr size_t kCopyBufferSize = FERRY_ZIP_COPY_BUFFER_SIZE;
constexpr size_t kReadBlockSize = 64 * 1024;

// libarchive converts entry names to the calling thread's locale charset. Switching this thread to
// a UTF-8 locale for the duration of one call makes every name we hand out or take in UTF-8,
// without touching the process-wide locale that other threads see.
class ScopedUtf8Names {
 public:
  ScopedUtf8Names() {
    static const locale_t utf8 = [] {
      for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
      }
      return static_cast<locale_t>(nullptr);
    }();
    if (utf8) previous_ = uselocale(utf8);
  }
  ~ScopedUtf8Names() {
    if (previous_) uselocale(previous_);
  }
  ScopedUtf8Names(const ScopedUtf8Names&) = delete;
  ScopedUtf8Names& operator=(const ScopedUtf8Names&) = delete;

 private:
  locale_t previous_ = nullptr;
};

// iconv's name for a Windows code page number.
std::string CharsetOf(int codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

std::string ArchiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// ---- packing ----

std::string LastName(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  if (p.empty() || p.filename() == "." || p.filename() == "..") p = fs::absolute(p).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(ErrnoText("cannot open " + file.string(), errno));
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error(ErrnoText("cannot read " + file.string(), errno));
  return data;
}

class Packer {
 public:
  Packer(archive* a, IZipCallback* cb) : a_(a), cb_(cb) {}

  bool AddFile(const fs::path& file, const std::string& parent) {
    std::string name = file.filename().string();
    if (!parent.empty()) name = parent + "/" + name;
    ZipEntry entry{name, 0, std::time(nullptr), false, false};
    std::error_code ec;
    if (auto size = fs::file_size(file, ec); !ec) entry.Size = static_cast<int64_t>(size);
    if (!cb_->PreZip(entry)) return true;
    try {
      std::string data = ReadWhole(file);
      entry.Size = static_cast<int64_t>(data.size());
      EntryPtr e(archive_entry_new());
      archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
      archive_entry_set_filetype(e.get(), AE_IFREG);
      archive_entry_set_perm(e.get(), 0644);
      archive_entry_set_size(e.get(), entry.Size);
      archive_entry_set_mtime(e.get(), entry.DateTime, 0);
      if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a_));
      if (!data.empty() &&
          archive_write_data(a_, data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) {
        throw std::runtime_error(ArchiveError(a_));
      }
    } catch (const std::exception& e) {
      Log::Error(std::string("[ZipUtility.ZipFile]: ") + e.what());
      return false;
    }
    cb_->PostZip(entry);
    return true;
  }

  bool AddFolder(const fs::path& folder, const std::string& parent) {
    const std::string folderName = LastName(folder);
    const std::string childParent = parent.empty() ? folderName : parent + "/" + folderName;
    ZipEntry entry{childParent + "/", 0, std::time(nullptr), true, false};
    if (!cb_->PreZip(entry)) return true;
    std::vector<fs::path> subfolders;
    try {
      EntryPtr e(archive_entry_new());
      archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
      archive_entry_set_filetype(e.get(), AE_IFDIR);
      archive_entry_set_perm(e.get(), 0755);
      archive_entry_set_size(e.get(), 0);
      archive_entry_set_mtime(e.get(), entry.DateTime, 0);
      if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a_));
      std::vector<fs::path> files;
      for (const auto& item : fs::directory_iterator(folder)) {
        (item.is_directory() ? subfolders : files).push_back(item.path());
      }
      for (const auto& file : files) {
        if (file.filename().string().ends_with(".meta")) {
          Log::Warning(file.string() + " not to zip");
          continue;
        }
        AddFile(file, childParent);  // a bad file does not fail its folder
      }
    } catch (const std::exception& e) {
      Log::Error(std::string("[ZipUtility.ZipDirectory]: ") + e.what());
      return false;
    }
    for (const auto& sub : subfolders) {
      if (!AddFolder(sub, childParent)) return false;
    }
    cb_->PostZip(entry);
    return true;
  }

 private:
  archive* a_;
  IZipCallback* cb_;
};

bool CompressAll(const std::vector<std::string>& paths, const std::string& output, IZipCallback* cb,
                 const std::string& password) {
  ScopedUtf8Names utf8;
  ArchivePtr a(archive_write_new());
  if (!a) throw std::bad_alloc();
  const std::string level = std::to_string(Zip::CompressLevel);
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression-level", level.c_str()) != ARCHIVE_OK ||
      (!password.empty() &&
       (archive_write_set_option(a.get(), "zip", "encryption", "zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(a.get(), password.c_str()) != ARCHIVE_OK))) {
    throw std::runtime_error(ArchiveError(a.get()));
  }
  if (archive_write_open_filename(a.get(), output.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(ArchiveError(a.get()));
  }
  Packer packer(a.get(), cb);
  bool ok = true;
  for (const auto& path : paths) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status)) {
      ok = packer.AddFolder(path, "");
    } else if (fs::exists(status)) {
      ok = packer.AddFile(path, "");
    } else {
      ok = false;
    }
    if (!ok) break;
  }
  // A close that cannot flush the last bytes leaves a broken archive: that is a failure too.
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    Log::Error("[Zip]: " + ArchiveError(a.get()));
    ok = false;
  }
  return ok;
}

// ---- unpacking ----

// Whether a "/" separated name, taken literally, stays at or below the folder it is joined to.
bool StaysInside(const std::string& name) {
  if (name.starts_with('/')) return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Links are accepted only when they point downwards: relative, no "..", at least one real name.
// Each link then resolves at least as deep as it stands, so no chain of links can lead out.
bool IsDownwardLink(const std::string& target) {
  if (target.empty() || target.starts_with('/')) return false;
  int names = 0;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string_view part(target.data() + start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") ++names;
    start = end + 1;
  }
  return names > 0;
}

ZipEntry EntryOf(archive_entry* e, const std::string& name) {
  ZipEntry entry;
  entry.Name = name;
  entry.Size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  entry.DateTime = archive_entry_mtime(e);
  entry.IsDirectory = archive_entry_filetype(e) == AE_IFDIR;
  entry.IsSymlink = archive_entry_filetype(e) == AE_IFLNK;
  return entry;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What one unpacking may still write, shared by its slices.
struct Limits {
  explicit Limits(const UnzipBounds* bounds)
      : max(bounds && bounds->maxBytes >= 0 ? bounds->maxBytes : -1), left(max >= 0 ? max : INT64_MAX) {}
  const int64_t max;
  std::atomic<int64_t> left;
  std::atomic<bool> storageFailed{false};

  void Report(UnzipBounds* bounds) const {
    if (bounds) bounds->storageFailed = storageFailed.load();
  }
};

bool IsStorageErrno(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

[[noreturn]] void FailOnFile(Limits& limits, const std::string& what, int err) {
  if (IsStorageErrno(err)) limits.storageFailed.store(true, std::memory_order_relaxed);
  throw std::runtime_error(ErrnoText(what, err));
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path, Limits& limits) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailOnFile(limits, "cannot write " + path, errno);
    }
    if (n == 0) FailOnFile(limits, "cannot write " + path, ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// libarchive names a refused passphrase ("Incorrect passphrase", "Passphrase required for this
// entry"); anything else about an encrypted entry may still be a wrong password that passed the
// one-byte check.
std::string EntryReadError(archive* a, archive_entry* e) {
  std::string text = ArchiveError(a);
  if (!archive_entry_is_encrypted(e)) return text;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("passphrase") != std::string::npos) return std::string(Zip::kPasswordFailure) + text;
  return text + " (wrong password?)";
}

// A name of its own for each file being written, in the folder it will be renamed in.
std::string WritingName() {
  static std::atomic<uint64_t> counter{0};
  return ".ferry-unzip-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The file is written under a name of its own and then renamed over the entry's name: an old
// file there, a hard link to a file elsewhere included, is replaced, never written into.
void ExtractFile(archive* a, archive_entry* e, int folder, const std::string& leaf, const std::string& target,
                 char* buffer, Limits& limits) {
  const std::string writing = WritingName();
  Fd fd(::openat(folder, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd.get() < 0) FailOnFile(limits, "cannot create " + target, errno);
  struct Unlink {
    Unlink(int f, const std::string& n) : folder(f), name(n) {}
    ~Unlink() {
      if (armed) ::unlinkat(folder, name.c_str(), 0);
    }
    int folder;
    const std::string& name;
    bool armed = true;
  } unlinkOnFailure(folder, writing);
  // The listed size bounds the entry: inflating past it is damage, and stopping there keeps a
  // crafted archive from filling the disk.
  const int64_t listed = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
  int64_t written = 0;
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer, kCopyBufferSize);
    if (n == 0) break;
    if (n < 0) throw std::runtime_error(EntryReadError(a, e));
    if (listed >= 0 && written + n > listed) {
      throw std::runtime_error("entry " + target + " unpacks to more than its listed " + std::to_string(listed) +
                               " bytes");
    }
    if (limits.left.fetch_sub(n, std::memory_order_relaxed) < n) {
      throw std::runtime_error("the archive unpacks to more than the " + std::to_string(limits.max) +
                               " bytes listed for its folder");
    }
    WriteAll(fd.get(), buffer, static_cast<size_t>(n), target, limits);
    written += n;
  }
  if (::close(fd.release()) != 0) FailOnFile(limits, "cannot write " + target, errno);
  struct stat st;
  if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    ferry::platform::LogLinkRemoved(target, false);
  }
  if (::renameat(folder, writing.c_str(), folder, leaf.c_str()) != 0) {
    FailOnFile(limits, "cannot create " + target, errno);
  }
  unlinkOnFailure.armed = false;
}

void ExtractLink(archive_entry* e, const std::string& name, int folder, const std::string& leaf,
                 const std::string& target) {
  const char* to = archive_entry_symlink(e);
  const std::string link = to ? to : "";
  if (!IsDownwardLink(link)) {
    throw std::runtime_error("link " + name + " -> " + link + " may point outside the target folder");
  }
  struct stat st;
  if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    ::unlinkat(folder, leaf.c_str(), 0);
  }
  if (::symlinkat(link.c_str(), folder, leaf.c_str()) != 0) {
    throw std::runtime_error(ErrnoText("cannot create link " + target, errno));
  }
}

// The names of a "/" separated path that stays inside (StaysInside), taken literally: ".." takes
// back the name before it. Nothing below the target is a link that Ferry follows, so this is
// where the path really leads.
std::vector<std::string> NamesOf(const std::string& name) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (names.empty()) throw std::runtime_error("entry " + name + " lies outside the target folder");
      names.pop_back();
    } else {
      names.push_back(std::move(part));
    }
  }
  return names;
}

// The folders of one walk, opened from the target folder down, one name at a time, never
// through a link: a link where a folder belongs is removed and a folder made in its place, so
// neither an old file nor an earlier entry can lead the unpacking outside. Folders are made as
// files need them, so that archives without folder entries unpack too. The last folder stays
// open: entries of one folder mostly follow each other.
class Folders {
 public:
  Folders(int root, fs::path shown) : root_(root), shown_(std::move(shown)) {}

  // The folder of names[0, count).
  int Open(const std::vector<std::string>& names, size_t count) {
    if (count == 0) return root_;
    std::string key;
    for (size_t i = 0; i < count; ++i) (key += names[i]) += '/';
    if (last_ && key == lastKey_) return last_.get();
    ferry::platform::UniqueFd at;
    fs::path shown = shown_;
    for (size_t i = 0; i < count; ++i) {
      shown /= names[i];
      std::string error;
      ferry::platform::UniqueFd next = ferry::platform::OpenFolderAt(at ? at.get() : root_, names[i], true, &error,
                                                                     shown.string());
      if (!next) throw std::runtime_error(error.empty() ? "cannot create folder " + shown.string() : error);
      at = std::move(next);
    }
    last_ = std::move(at);
    lastKey_ = std::move(key);
    return last_.get();
  }

 private:
  int root_;
  fs::path shown_;
  std::string lastKey_;
  ferry::platform::UniqueFd last_;
};

// The entries a reader handles, by their place in the reader's order: [first, last).
struct EntryRange {
  size_t first = 0;
  size_t last = SIZE_MAX;
};

// Walks the archive; throws with the error text at the first failure. Returns early, without an
// error, once stop is set: another slice failed and speaks for the whole.
void Walk(archive* a, int root, const fs::path& outputDir, IUnzipCallback* cb, Limits& limits, EntryRange range = {},
          const std::atomic<bool>* stop = nullptr) {
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  Folders folders(root, outputDir);
  for (size_t index = 0; index < range.last; ++index) {
    if (stop && stop->load(std::memory_order_relaxed)) return;
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return;
    if (r < ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a));
    if (index < range.first) continue;  // an earlier slice's
    const char* rawName = archive_entry_pathname(e);
    // A name the code page cannot decode has no text at all; extracting it under some other
    // name would only hide the problem.
    if (!rawName && r == ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a));
    const std::string name = rawName ? rawName : "";
    if (name.empty()) continue;
    const ZipEntry entry = EntryOf(e, name);
    if (!cb->PreUnzip(entry)) continue;
    if (!StaysInside(name)) throw std::runtime_error("entry " + name + " lies outside the target folder");
    const std::vector<std::string> names = NamesOf(name);
    if (entry.IsDirectory) {
      folders.Open(names, names.size());
      continue;
    }
    if (names.empty()) throw std::runtime_error("entry " + name + " names no file");
    const int folder = folders.Open(names, names.size() - 1);
    const std::string target = (outputDir / name).string();
    if (entry.IsSymlink) {
      ExtractLink(e, name, folder, names.back(), target);
    } else {
      ExtractFile(a, e, folder, names.back(), target, buffer.get(), limits);
    }
    cb->PostUnzip(entry);
  }
}

void FinishOnce(IUnzipCallback* cb, bool result) {
  try {
    cb->FinishAllUnzip(result);
  } catch (const std::exception& e) {
    Log::Error(std::string("[Zip]: unzip callback failed: ") + e.what());
  } catch (...) {
    Log::Error("[Zip]: unzip callback failed");
  }
}

// Opens the source on a fresh reader (returning false with the reader's error set).
using OpenSource = std::function<int(archive*)>;

// A reader for zip archives with the current code page and the password; seekableOnly leaves
// out the streaming reader, so that entries are found through the central directory.
ArchivePtr NewReader(const std::string& password, bool seekableOnly) {
  ArchivePtr a(archive_read_new());
  if (!a) throw std::bad_alloc();
  if (seekableOnly) {
    archive_read_support_format_zip_seekable(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  const int codePage = g_codePage.load(std::memory_order_relaxed);
  if (archive_read_set_format_option(a.get(), "zip", "hdrcharset", CharsetOf(codePage).c_str()) !=
      ARCHIVE_OK) {
    throw std::runtime_error("code page " + std::to_string(codePage) + ": " + ArchiveError(a.get()));
  }
  if (!password.empty() && archive_read_add_passphrase(a.get(), password.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(ArchiveError(a.get()));
  }
  return a;
}

// The target folder; its last name is the unpacking's own (a link there is replaced by a
// folder), the folders above it are the caller's.
ferry::platform::UniqueFd MakeOutputFolder(const std::string& outputPath, Limits& limits) {
  std::string error;
  errno = 0;
  ferry::platform::UniqueFd root = ferry::platform::OpenOwnFolder(outputPath, true, &error);
  if (!root) {
    if (IsStorageErrno(errno)) limits.storageFailed.store(true, std::memory_order_relaxed);
    throw std::runtime_error(error.empty() ? "cannot create folder " + outputPath : error);
  }
  return root;
}

// The error text; empty when the archive was walked to its end.
std::string Unpack(const OpenSource& open, const std::string& outputPath, IUnzipCallback* cb,
                   const std::string& password, Limits& limits) {
  try {
    ScopedUtf8Names utf8;
    ferry::platform::UniqueFd root = MakeOutputFolder(outputPath, limits);
    ArchivePtr a = NewReader(password, false);
    if (open(a.get()) != ARCHIVE_OK) throw std::runtime_error(ArchiveError(a.get()));
    Walk(a.get(), root.get(), outputPath, cb, limits);
    archive_read_close(a.get());
  } catch (const std::exception& e) {
    Log::Error(std::string("[ZipUtility.UnzipFile]: ") + e.what());
    return e.what();
  } catch (...) {
    Log::Error("[ZipUtility.UnzipFile]: unknown error");
    return "unknown error";
  }
  return {};
}

// ---- archives in memory ----

std::atomic<size_t> g_parallelThreshold{size_t{16} << 20};

// Reads handed to libarchive are blocks of the memory itself, no copies. What has been read is
// given back to the system in steps (when the memory is a mapping), so a reader going through
// a large archive keeps only a few megabytes of it in memory.
constexpr size_t kMemoryBlockSize = 256 * 1024;
constexpr size_t kReleaseStep = 4 << 20;

class MemorySource {
 public:
  // bytes lie at mappingOffset in the mapping (when there is one); tail, read after them, is
  // the slice's own directory when the bytes are one slice of an archive.
  MemorySource(std::span<const uint8_t> bytes, const MappedFile* mapping, size_t mappingOffset = 0,
               std::string tail = {})
      : bytes_(bytes), tail_(std::move(tail)), mapping_(mapping), mappingOffset_(mappingOffset) {}
  ~MemorySource() { Flush(); }
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  int Open(archive* a) {
    archive_read_set_read_callback(a, Read);
    archive_read_set_skip_callback(a, Skip);
    archive_read_set_seek_callback(a, Seek);
    archive_read_set_callback_data(a, this);
    return archive_read_open1(a);
  }

 private:
  size_t size() const { return bytes_.size() + tail_.size(); }

  // libarchive is done with a block once it asks for the next one or seeks.
  void Consumed() {
    if (!mapping_ || blockEnd_ <= blockBegin_) return;
    if (pendingEnd_ > pendingBegin_ &&
        (blockBegin_ < pendingBegin_ || blockBegin_ > pendingEnd_ + kReleaseStep)) {
      Flush();
    }
    if (pendingEnd_ <= pendingBegin_) pendingBegin_ = blockBegin_;
    pendingEnd_ = std::max(pendingEnd_, blockEnd_);
    blockBegin_ = blockEnd_ = 0;
    if (pendingEnd_ - pendingBegin_ >= kReleaseStep) Flush();
  }
  void Flush() {
    if (mapping_ && pendingEnd_ > pendingBegin_) {
      mapping_->Release(mappingOffset_ + pendingBegin_, pendingEnd_ - pendingBegin_);
    }
    pendingBegin_ = pendingEnd_ = 0;
  }

  static la_ssize_t Read(archive*, void* client, const void** out) {
    auto* self = static_cast<MemorySource*>(client);
    self->Consumed();
    const size_t pos = self->pos_;
    if (pos < self->bytes_.size()) {
      const size_t n = std::min(kMemoryBlockSize, self->bytes_.size() - pos);
      *out = self->bytes_.data() + pos;
      self->blockBegin_ = pos;
      self->blockEnd_ = self->pos_ += n;
      return static_cast<la_ssize_t>(n);
    }
    const size_t n = self->size() - pos;
    *out = self->tail_.data() + (pos - self->bytes_.size());
    self->pos_ += n;
    return static_cast<la_ssize_t>(n);
  }
  static la_int64_t Skip(archive*, void* client, la_int64_t request) {
    auto* self = static_cast<MemorySource*>(client);
    const auto n = std::min<la_int64_t>(request, static_cast<la_int64_t>(self->size() - self->pos_));
    self->pos_ += static_cast<size_t>(n);
    return n;
  }
  static la_int64_t Seek(archive*, void* client, la_int64_t offset, int whence) {
    auto* self = static_cast<MemorySource*>(client);
    const auto size = static_cast<la_int64_t>(self->size());
    const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(self->pos_) : size;
    const la_int64_t to = base + offset;
    if (to < 0 || to > size) return ARCHIVE_FATAL;
    self->Consumed();
    self->pos_ = static_cast<size_t>(to);
    return to;
  }

  std::span<const uint8_t> bytes_;
  std::string tail_;
  const MappedFile* mapping_;
  size_t mappingOffset_;
  size_t pos_ = 0;
  size_t blockBegin_ = 0, blockEnd_ = 0;
  size_t pendingBegin_ = 0, pendingEnd_ = 0;
};

// Slice boundaries by entry index, balancing the weights; empty for fewer than two slices.
std::vector<size_t> Balance(const std::vector<int64_t>& weights, size_t slices) {
  slices = std::min(slices, weights.size());
  if (slices < 2) return {};
  int64_t total = 0;
  for (int64_t w : weights) total += w;
  std::vector<size_t> bounds{0};
  int64_t sum = 0;
  for (size_t i = 0; i < weights.size() && bounds.size() < slices; ++i) {
    sum += weights[i];
    if (sum * static_cast<int64_t>(slices) >= total * static_cast<int64_t>(bounds.size())) bounds.push_back(i + 1);
  }
  bounds.push_back(SIZE_MAX);  // to the end, whatever the central directory left out
  return bounds;
}

// How an archive is cut. With a directory whose entries lie apart, the bounds index its entries
// and each slice is an archive of its own (its bytes and tails[i]); otherwise they count what a
// full reader meets, and each slice's reader passes over the entries of the slices before it.
struct SlicePlan {
  std::vector<size_t> bounds;
  std::optional<ZipDirectory> directory;
  std::vector<std::string> tails;
};

// Whether the entries lie apart, looking at their local headers. Each look maps the pages around
// the header (the kernel's fault-around), up to 64 KB: given back every few entries, or a large
// archive would be mostly in memory at once.
bool LieApart(std::span<const uint8_t> bytes, const MappedFile* mapping, const ZipDirectory& directory) {
  constexpr size_t kEntriesPerRelease = 64;
  const size_t count = directory.entries.size();
  for (size_t i = 0; i < count; i += kEntriesPerRelease) {
    const size_t last = std::min(count, i + kEntriesPerRelease);
    const bool apart = EntriesLieApart(bytes, directory, i, last);
    if (mapping) {
      const ZipSliceBytes at = SliceBytes(directory, i, last);
      mapping->Release(at.begin, at.end - at.begin);
    }
    if (!apart) return false;
  }
  return true;
}

// Balances the work: the stored bytes (decrypting them is most of it when the archive has a
// password), the unpacked bytes and a fixed cost per entry (making the file). No bounds when the
// archive has no usable central directory or too few entries.
SlicePlan PlanSlices(std::span<const uint8_t> bytes, const MappedFile* mapping, const std::string& password,
                     size_t threads, size_t maxSlices) {
  // Slices that read their own directory cost little each: several per thread even out the
  // threads' finishing times (a thread that was held up takes fewer).
  constexpr size_t kSlicesPerThread = 4;
  constexpr int64_t kEntryCost = 16 * 1024;
  // Traditional decryption costs about six times as much per stored byte as inflating and
  // writing do per unpacked byte (measured with libarchive).
  const int64_t storedCost = password.empty() ? 1 : 6;
  SlicePlan plan;
  auto directory = ReadZipDirectory(bytes);
  if (directory && LieApart(bytes, mapping, *directory)) {
    std::vector<int64_t> weights;
    weights.reserve(directory->entries.size());
    for (const auto& e : directory->entries) {
      weights.push_back(kEntryCost + static_cast<int64_t>(e.uncompressedSize + e.compressedSize * storedCost));
    }
    plan.bounds = Balance(weights, std::min(maxSlices, threads * kSlicesPerThread));
    if (plan.bounds.empty()) return plan;
    // An empty slice would be an archive of nothing, which readers do not take.
    plan.bounds.back() = directory->entries.size();
    plan.bounds.erase(std::unique(plan.bounds.begin(), plan.bounds.end()), plan.bounds.end());
    if (plan.bounds.size() < 3) return {};
    for (size_t i = 0; i + 1 < plan.bounds.size(); ++i) {
      plan.tails.push_back(SliceDirectory(bytes, *directory, plan.bounds[i], plan.bounds[i + 1]));
      if (plan.tails.back().empty()) break;
    }
    if (!plan.tails.back().empty()) {
      plan.directory = std::move(directory);
      return plan;
    }
    plan = {};
  }
  std::vector<int64_t> weights;
  {
    MemorySource source(bytes, mapping);
    ArchivePtr a = NewReader(password, true);
    if (source.Open(a.get()) != ARCHIVE_OK) return plan;
    for (;;) {
      archive_entry* e = nullptr;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return plan;  // the walk in order tells what is wrong, and where
      weights.push_back(kEntryCost + (archive_entry_size_is_set(e) ? std::max<int64_t>(0, archive_entry_size(e)) : 0));
    }
  }
  // Entries that store incompressible data cost more than their unpacked size says; archives
  // often hold them together (sorted names), so slices planned by that size alone run unevenly.
  if (directory && directory->entries.size() == weights.size()) {
    for (size_t i = 0; i < weights.size(); ++i)
      weights[i] += static_cast<int64_t>(directory->entries[i].compressedSize) * storedCost;
  }
  plan.bounds = Balance(weights, std::min(maxSlices, threads));
  return plan;
}

// What the threads of one parallel unpacking share. Pool jobs may start after the call has
// returned: they then find no slice left and touch nothing else.
struct SliceWork {
  std::atomic<size_t> next{0};
  size_t count = 0;
  std::function<void(size_t)> run;
  std::mutex mutex;
  std::condition_variable allDone;
  size_t done = 0;

  void Help() {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      run(i);
      std::lock_guard lock(mutex);
      if (++done == count) allDone.notify_all();
    }
  }
};

// Slices go to the pool of the job that unpacks, so that they share its priority.
ferry::platform::WorkerPool& HelperPool() {
  ferry::platform::WorkerPool* current = ferry::platform::WorkerPool::Current();
  return current ? *current : ferry::platform::Workers();
}

// The error text of unpacking bytes (a mapping's, when mapping is set); empty on success.
std::string UnpackMemory(std::span<const uint8_t> bytes, const MappedFile* mapping, const std::string& outputPath,
                         IUnzipCallback* cb, const std::string& password, Limits& limits) {
  const size_t threshold = g_parallelThreshold.load(std::memory_order_relaxed);
  SlicePlan plan;
  if (bytes.size() >= threshold) {
    try {
      ScopedUtf8Names utf8;
      const size_t threads = HelperPool().size() + 1;
      const size_t sliceBytes = std::max<size_t>(1, threshold / 2);
      plan = PlanSlices(bytes, mapping, password, threads, std::max<size_t>(2, bytes.size() / sliceBytes));
    } catch (...) {
      plan = {};  // the walk in order reports it
    }
  }
  const std::vector<size_t>& bounds = plan.bounds;
  if (bounds.empty()) {
    MemorySource source(bytes, mapping);
    return Unpack([&](archive* a) { return source.Open(a); }, outputPath, cb, password, limits);
  }

  ferry::platform::UniqueFd root;
  try {
    root = MakeOutputFolder(outputPath, limits);
  } catch (const std::exception& e) {
    Log::Error(std::string("[ZipUtility.UnzipFile]: ") + e.what());
    return e.what();
  }
  std::atomic<bool> stop{false};
  std::mutex errorMutex;
  std::string error;
  auto work = std::make_shared<SliceWork>();
  work->count = bounds.size() - 1;
  work->run = [&](size_t slice) {
    try {
      ScopedUtf8Names utf8;
      std::optional<MemorySource> source;
      EntryRange range{bounds[slice], bounds[slice + 1]};
      if (plan.directory) {
        const ZipSliceBytes at = SliceBytes(*plan.directory, range.first, range.last);
        source.emplace(bytes.subspan(at.begin, at.end - at.begin), mapping, at.begin, std::move(plan.tails[slice]));
        range = {};
      } else {
        source.emplace(bytes, mapping);
      }
      ArchivePtr a = NewReader(password, true);
      if (source->Open(a.get()) != ARCHIVE_OK) throw std::runtime_error(ArchiveError(a.get()));
      Walk(a.get(), root.get(), outputPath, cb, limits, range, &stop);
      archive_read_close(a.get());
      return;
    } catch (const std::exception& e) {
      std::lock_guard lock(errorMutex);
      if (error.empty()) error = e.what();
    } catch (...) {
      std::lock_guard lock(errorMutex);
      if (error.empty()) error = "unknown error";
    }
    stop.store(true, std::memory_order_relaxed);
  };
  for (size_t i = 1; i < work->count; ++i) {
    if (!HelperPool().Submit([work] { work->Help(); })) break;  // shutting down: we do it
  }
  work->Help();
  {
    std::unique_lock lock(work->mutex);
    work->allDone.wait(lock, [&] { return work->done == work->count; });
  }
  work->run = nullptr;
  if (mapping) mapping->Release(0, mapping->size());
  if (!error.empty()) Log::Error("[ZipUtility.UnzipFile]: " + error);
  return error;
}

struct StreamSource {
  std::istream* in;
  std::vector<char> block = std::vector<char>(kReadBlockSize);
};

la_ssize_t StreamRead(archive* a, void* client, const void** out) {
  auto* src = static_cast<StreamSource*>(client);
  src->in->read(src->block.data(), static_cast<std::streamsize>(src->block.size()));
  const auto n = src->in->gcount();
  if (n == 0 && src->in->bad()) {
    archive_set_error(a, EIO, "cannot read the archive stream");
    return -1;
  }
  *out = src->block.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t StreamSeek(archive*, void* client, la_int64_t offset, int whence) {
  auto* src = static_cast<StreamSource*>(client);
  src->in->clear();
  const auto dir = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
  src->in->seekg(offset, dir);
  const auto pos = src->in->tellg();
  return (!*src->in || pos < 0) ? ARCHIVE_FATAL : static_cast<la_int64_t>(pos);
}

la_int64_t StreamSkip(archive*, void* client, la_int64_t request) {
  auto* src = static_cast<StreamSource*>(client);
  const auto before = src->in->tellg();
  if (before < 0) return 0;  // not seekable: libarchive reads over the gap instead
  src->in->seekg(request, std::ios::cur);
  if (!*src->in) {
    src->in->clear();
    src->in->seekg(before);
    return 0;
  }
  return request;
}

}  // namespace

void Zip::Compress(const std::vector<std::string>& _fileOrDirectoryArray,
                   const std::string& _outputPathName, IZipCallback* _zipCallback,
                   const std::string& _password) {
  if (!_zipCallback) {
    Log::Error("[Zip]: zip callback can not be null!");
    return;
  }
  bool result = false;
  if (!_fileOrDirectoryArray.empty() && !_outputPathName.empty()) {
    try {
      result = CompressAll(_fileOrDirectoryArray, _outputPathName, _zipCallback, _password);
    } catch (const std::exception& e) {
      Log::Error(std::string("[Zip]: ") + e.what());
    } catch (...) {
      Log::Error("[Zip]: unknown error");
    }
  }
  try {
    _zipCallback->FinishAllZip(result);
  } catch (const std::exception& e) {
    Log::Error(std::string("[Zip]: zip callback failed: ") + e.what());
  } catch (...) {
    Log::Error("[Zip]: zip callback failed");
  }
}

std::string Zip::DecompressFile(const std::string& _filePathName, const std::string& _outputPath,
                         IUnzipCallback* _unzipCallback, const std::string& _password,
                         UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (!_unzipCallback) {
    Log::Error("[Zip]: unzip callback can not be null!");
    return "no unzip callback";
  }
  if (_filePathName.empty() || _outputPath.empty()) {
    FinishOnce(_unzipCallback, false);
    return "no archive or no target folder";
  }
  Fd fd(::open(_filePathName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const std::string error = ErrnoText("cannot open " + _filePathName, errno);
    Log::Error("[ZipUtility.UnzipFile]: " + error);
    FinishOnce(_unzipCallback, false);
    return error;
  }
  // A large file is mapped, so that it can be unpacked in slices.
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && static_cast<size_t>(st.st_size) >= g_parallelThreshold.load()) {
    if (auto mapping = MappedFile::Map(fd.get()); mapping && mapping->size() > 0) {
      const std::string error =
          UnpackMemory(mapping->bytes(), mapping.get(), _outputPath, _unzipCallback, _password, limits);
      limits.Report(_bounds);
      FinishOnce(_unzipCallback, error.empty());
      return error;
    }
  }
  const int raw = fd.get();
  const std::string error = Unpack([raw](archive* a) { return archive_read_open_fd(a, raw, kReadBlockSize); },
                         _outputPath, _unzipCallback, _password, limits);
  limits.Report(_bounds);
  FinishOnce(_unzipCallback, error.empty());
  return error;
}

std::string Zip::DecompressFile(std::span<const uint8_t> _fileBytes, const std::string& _outputPath,
                         IUnzipCallback* _unzipCallback, const std::string& _password,
                         UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (!_unzipCallback) {
    Log::Error("[Zip]: unzip callback can not be null!");
    return "no unzip callback";
  }
  if (_fileBytes.empty() || _outputPath.empty()) {
    FinishOnce(_unzipCallback, false);
    return "no archive or no target folder";
  }
  const std::string error = UnpackMemory(_fileBytes, nullptr, _outputPath, _unzipCallback, _password, limits);
  limits.Report(_bounds);
  FinishOnce(_unzipCallback, error.empty());
  return error;
}

std::string Zip::DecompressFile(const MappedFile* _archive, const std::string& _outputPath,
                         IUnzipCallback* _unzipCallback, const std::string& _password,
                         UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (!_unzipCallback) {
    Log::Error("[Zip]: unzip callback can not be null!");
    return "no unzip callback";
  }
  if (!_archive || _archive->size() == 0 || _outputPath.empty()) {
    FinishOnce(_unzipCallback, false);
    return "no archive or no target folder";
  }
  const std::string error = UnpackMemory(_archive->bytes(), _archive, _outputPath, _unzipCallback, _password, limits);
  limits.Report(_bounds);
  FinishOnce(_unzipCallback, error.empty());
  return error;
}

std::string Zip::DecompressFile(std::istream* _inputStream, const std::string& _outputPath,
                         IUnzipCallback* _unzipCallback, const std::string& _password,
                         UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (!_unzipCallback) {
    Log::Error("[Zip]: unzip callback can not be null!");
    return "no unzip callback";
  }
  if (!_inputStream || _outputPath.empty()) {
    FinishOnce(_unzipCallback, false);
    return "no archive or no target folder";
  }
  StreamSource source{_inputStream};
  const bool seekable = _inputStream->tellg() >= 0;
  const std::string error = Unpack(
      [&](archive* a) {
        archive_read_set_read_callback(a, StreamRead);
        archive_read_set_skip_callback(a, StreamSkip);
        if (seekable) archive_read_set_seek_callback(a, StreamSeek);
        archive_read_set_callback_data(a, &source);
        return archive_read_open1(a);
      },
      _outputPath, _unzipCallback, _password, limits);
  limits.Report(_bounds);
  FinishOnce(_unzipCallback, error.empty());
  return error;
}

void Zip::SetDefaultCodePage(int codePage) { g_codePage.store(codePage, std::memory_order_relaxed); }

int Zip::GetDefaultCodePage() { return g_codePage.load(std::memory_order_relaxed); }

void Zip::SetParallelUnzipThreshold(size_t bytes) { g_parallelThreshold.store(bytes, std::memory_order_relaxed); }

size_t Zip::GetParallelUnzipThreshold() { return g_parallelThreshold.load(std::memory_order_relaxed); }

}  // namespace Framework::Inner
