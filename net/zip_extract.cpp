#include "ferry/net/zip_extract.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>
#include <exception>
#include <utility>
#include <vector>

#include "ferry/net/zip_archive.h"
#include "ferry/net/zip_paths.h"
#include "ferry/platform/log.h"

namespace Framework::Inner::zip_detail {
namespace {

namespace fs = std::filesystem;
namespace Log = ferry::platform::Log;

// Large enough that the copy loop is not dominated by write calls, small enough to stay a
// fixed, bounded cost per unpacking. bench/zip builds variants with other sizes to compare.
#ifndef FERRY_ZIP_COPY_BUFFER_SIZE
#define FERRY_ZIP_COPY_BUFFER_SIZE (64 * 1024)
#endif
constexpr size_t kCopyBufferSize = FERRY_ZIP_COPY_BUFFER_SIZE;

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

Result<void> WriteAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno, "cannot write " + path);
    }
    if (n == 0) return Error::FromErrno(ENOSPC, "cannot write " + path);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// libarchive names a refused passphrase ("Incorrect passphrase", "Passphrase required for this
// entry"); anything else about an encrypted entry may still be a wrong password that passed the
// one-byte check.
Error EntryReadError(archive* a, archive_entry* e) {
  Error error = ArchiveFailure(a);
  if (!archive_entry_is_encrypted(e)) return error;
  std::string lower = error.text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("passphrase") != std::string::npos) {
    error.code = static_cast<int32_t>(ArchiveCode::WrongPassword);
    error.text.insert(0, Zip::kPasswordFailure);
  } else {
    error.text += " (wrong password?)";
  }
  return error;
}

// A name of its own for each file being written, in the folder it will be renamed in.
std::string WritingName() {
  static std::atomic<uint64_t> counter{0};
  return ".ferry-unzip-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The file is written under a name of its own and then renamed over the entry's name: an old
// file there, a hard link to a file elsewhere included, is replaced, never written into.
Result<void> ExtractFile(archive* a, archive_entry* e, int folder, const std::string& leaf, const std::string& target,
                         char* buffer, Limits& limits) {
  const std::string writing = WritingName();
  Fd fd(::openat(folder, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd.get() < 0) return Error::FromErrno(errno, "cannot create " + target);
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
    if (n < 0) return EntryReadError(a, e);
    if (listed >= 0 && written + n > listed) {
      return ZipError(ArchiveCode::TooLarge,
                      "entry " + target + " unpacks to more than its listed " + std::to_string(listed) + " bytes");
    }
    if (limits.left.fetch_sub(n, std::memory_order_relaxed) < n) {
      return ZipError(ArchiveCode::TooLarge, "the archive unpacks to more than the " + std::to_string(limits.max) +
                                                 " bytes listed for its folder");
    }
    FERRY_TRY(WriteAll(fd.get(), buffer, static_cast<size_t>(n), target));
    written += n;
  }
  if (::close(fd.release()) != 0) return Error::FromErrno(errno, "cannot write " + target);
  struct stat st;
  if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    ferry::platform::LogLinkRemoved(target, false);
  }
  if (::renameat(folder, writing.c_str(), folder, leaf.c_str()) != 0) {
    return Error::FromErrno(errno, "cannot create " + target);
  }
  unlinkOnFailure.armed = false;
  return {};
}

Result<void> ExtractLink(archive_entry* e, const std::string& name, int folder, const std::string& leaf,
                         const std::string& target) {
  const char* to = archive_entry_symlink(e);
  const std::string link = to ? to : "";
  if (!IsDownwardLink(link)) {
    return ZipError(ArchiveCode::Unsafe, "link " + name + " -> " + link + " may point outside the target folder");
  }
  struct stat st;
  if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    ::unlinkat(folder, leaf.c_str(), 0);
  }
  if (::symlinkat(link.c_str(), folder, leaf.c_str()) != 0) {
    return Error::FromErrno(errno, "cannot create link " + target);
  }
  return {};
}

// A folder that could not be opened or made: storage when the system said why (errno), the
// opener's own text either way.
Error FolderError(const std::string& error, const std::string& shown) {
  std::string text = error.empty() ? "cannot create folder " + shown : error;
  const int err = errno;
  if (err == 0) return ZipError(ArchiveCode::Failed, std::move(text));
  return Error::Of(ErrorCategory::Storage, Error::StorageCodeOf(err), std::move(text), err);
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
  Result<int> Open(const std::vector<std::string>& names, size_t count) {
    if (count == 0) return root_;
    std::string key;
    for (size_t i = 0; i < count; ++i) (key += names[i]) += '/';
    if (last_ && key == lastKey_) return last_.get();
    ferry::platform::UniqueFd at;
    fs::path shown = shown_;
    for (size_t i = 0; i < count; ++i) {
      shown /= names[i];
      std::string error;
      errno = 0;
      ferry::platform::UniqueFd next = ferry::platform::OpenFolderAt(at ? at.get() : root_, names[i], true, &error,
                                                                     shown.string());
      if (!next) return FolderError(error, shown.string());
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

}  // namespace

Result<void> Walk(archive* a, int root, const fs::path& outputDir, IUnzipCallback* cb, Limits& limits,
                  EntryRange range, const std::atomic<bool>* stop) {
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  Folders folders(root, outputDir);
  for (size_t index = 0; index < range.last; ++index) {
    if (stop && stop->load(std::memory_order_relaxed)) return {};
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return ArchiveFailure(a);
    if (index < range.first) continue;  // an earlier slice's
    const char* rawName = archive_entry_pathname(e);
    // A name the code page cannot decode has no text at all; extracting it under some other
    // name would only hide the problem.
    if (!rawName && r == ARCHIVE_WARN) return ArchiveFailure(a);
    const std::string name = rawName ? rawName : "";
    if (name.empty()) continue;
    const ZipEntry entry = EntryOf(e, name);
    if (!cb->PreUnzip(entry)) continue;
    if (!StaysInside(name)) return ZipError(ArchiveCode::Unsafe, "entry " + name + " lies outside the target folder");
    const std::vector<std::string> names = NamesOf(name);
    if (entry.IsDirectory) {
      FERRY_TRY(folders.Open(names, names.size()));
      continue;
    }
    if (names.empty()) return ZipError(ArchiveCode::Damaged, "entry " + name + " names no file");
    FERRY_TRY_ASSIGN(folder, folders.Open(names, names.size() - 1));
    const std::string target = (outputDir / name).string();
    if (entry.IsSymlink) {
      FERRY_TRY(ExtractLink(e, name, folder, names.back(), target));
    } else {
      FERRY_TRY(ExtractFile(a, e, folder, names.back(), target, buffer.get(), limits));
    }
    cb->PostUnzip(entry);
  }
  return {};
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

Result<ferry::platform::UniqueFd> MakeOutputFolder(const std::string& outputPath) {
  std::string error;
  errno = 0;
  ferry::platform::UniqueFd root = ferry::platform::OpenOwnFolder(outputPath, true, &error);
  if (!root) return FolderError(error, outputPath);
  return root;
}

Result<void> Guarded(const std::function<Result<void>()>& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    return ZipError(ArchiveCode::Failed, e.what());
  } catch (...) {
    return ZipError(ArchiveCode::Failed, "unknown error");
  }
}

Result<void> Logged(Result<void> result) {
  if (!result) Log::Error("[ZipUtility.UnzipFile]: " + result.error().text);
  return result;
}

Result<void> Unpack(const OpenSource& open, const std::string& outputPath, IUnzipCallback* cb,
                    const std::string& password, Limits& limits) {
  return Logged(Guarded([&]() -> Result<void> {
    ScopedUtf8Names utf8;
    FERRY_TRY_ASSIGN(root, MakeOutputFolder(outputPath));
    FERRY_TRY_ASSIGN(a, NewReader(password, false));
    if (open(a.get()) != ARCHIVE_OK) return ArchiveFailure(a.get());
    FERRY_TRY(Walk(a.get(), root.get(), outputPath, cb, limits));
    archive_read_close(a.get());
    return {};
  }));
}

}  // namespace Framework::Inner::zip_detail
