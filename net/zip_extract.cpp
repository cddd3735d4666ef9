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
#include <stdexcept>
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

}  // namespace

void Walk(archive* a, int root, const fs::path& outputDir, IUnzipCallback* cb, Limits& limits, EntryRange range,
          const std::atomic<bool>* stop) {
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

}  // namespace Framework::Inner::zip_detail
