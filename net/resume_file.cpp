#include "ferry/net/resume_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "ferry/platform/atomic_file.h"
#include "ferry/platform/json.h"
#include "ferry/platform/no_follow.h"

namespace Framework::Inner {

using ferry::platform::Error;
using ferry::platform::ErrorCategory;
using ferry::platform::FileCode;
using ferry::platform::NetworkCode;
using ferry::platform::Result;

namespace {

// Opens the temporary file read-write, made when missing, in its own folder. Neither the folder
// nor the file is reached through a link, and the file is not one that is also linked from
// elsewhere: writing there would change what lies outside the data folder. Such a link is
// removed (and logged) and a file of its own made in its place.
Result<int> OpenOwnFile(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  std::string error;
  errno = 0;
  ferry::platform::UniqueFd folder = ferry::platform::OpenOwnFolder(p.parent_path().string(), true, &error);
  if (!folder) {
    const int err = errno;
    if (error.empty()) return Error::FromErrno(err, path);
    // The folder's own text; a file in its way leaves no errno to say why.
    return Error::OfErrno(err != 0 ? err : ENOTDIR, std::move(error));
  }
  const std::string name = p.filename().string();
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (fd < 0 && err != ELOOP) return Error::FromErrno(err, path);
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) return Error::FromErrno(errno, path);
    ferry::platform::LogLinkRemoved(path, false);
  }
  return Error::FromErrno(ELOOP, path);
}

}  // namespace

Result<std::shared_ptr<ResumeFile>> ResumeFile::Open(const std::string& path) {
  FERRY_TRY_ASSIGN(fd, OpenOwnFile(path));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) return Error::FromErrno(e, path);
    return Error::Of(ErrorCategory::File, FileCode::InUse, path + ": in use by another download");
  }
  return std::shared_ptr<ResumeFile>(new ResumeFile(path, fd));
}

ResumeFile::~ResumeFile() { Close(); }

bool ResumeFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

// The caller must hold mutex_, which is not recursive; Close therefore uses this and not Length. A
// failed fstat gives -1, as a closed file does.
int64_t ResumeFile::LengthLocked() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t ResumeFile::Length() const {
  std::lock_guard lock(mutex_);
  return LengthLocked();
}

size_t ResumeFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, int* error) {
  std::lock_guard lock(mutex_);
  size_t done = 0;
  if (error) *error = 0;
  // The mutex is held for the whole loop, so a Close from another thread takes effect before the
  // first byte or after the last one.
  while (fd_ >= 0 && done < size) {
    // Continues after a short write: if 60 of 100 bytes at offset 500 are taken, the next call
    // writes 40 at 560.
    ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = errno;
    if (n == 0 && error) *error = ENOSPC;  // a write that makes no progress has run out of room
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ResumeFile::Truncate(uint64_t length) {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

Result<MappedFile::View> ResumeFile::MapAll() const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return Error::Of(ErrorCategory::Network, NetworkCode::Stopped, path_ + ": closed");
  return MappedFile::Map(fd_);
}

int64_t ResumeFile::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return -1;
  // Must be read while the descriptor is still open.
  int64_t length = LengthLocked();
  ::close(fd_);  // releases the lock as well
  fd_ = -1;
  return length;
}

std::optional<ResumeMeta> ResumeMeta::Read(const std::string& tempPath) {
  // Its folder was checked when the temporary file was opened; the side file itself may be a link.
  int fd = ::open(PathFor(tempPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() > (1u << 20)) {
      ::close(fd);
      return std::nullopt;
    }
    text.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  auto parsed = ferry::platform::ParseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& j = *parsed;
  auto validator = j.find("validator");
  auto length = j.find("length");
  if (validator == j.end() || !validator->is_string() || length == j.end() || !length->is_number_integer()) {
    return std::nullopt;
  }
  ResumeMeta m;
  m.validator = validator->get<std::string>();
  m.length = length->get<int64_t>();
  return m;
}

Result<void> ResumeMeta::Write(const std::string& tempPath) const {
  ferry::platform::Json j = {{"validator", validator}, {"length", length}};
  // The temporary file's own bytes are not flushed either; a side file lost to a power cut only
  // makes the next run start the download over.
  return ferry::platform::WriteFileAtomically(PathFor(tempPath), ferry::platform::DumpJson(j),
                                              ferry::platform::Durability::RenameOnly);
}

void ResumeMeta::Remove(const std::string& tempPath) {
  std::error_code ec;
  // The error code keeps a missing side file, the usual case for a new download, from throwing.
  std::filesystem::remove(PathFor(tempPath), ec);
}

std::string ValidatorOf(const ferry::platform::HeaderMap& headers) {
  // A weak tag does not promise the same bytes, so it cannot guard a byte range.
  if (auto tag = headers.find("ETag"); tag != headers.end() && !tag->second.empty() && tag->second.rfind("W/", 0) != 0) {
    return tag->second;
  }
  // A date can still serve when there is no usable tag; without either, the record's validator is
  // empty.
  auto modified = headers.find("Last-Modified");
  return modified == headers.end() ? std::string{} : modified->second;
}

namespace {

// Accepts a whole non-negative number and nothing else: "12a" leaves text over, "-5" is below
// zero, an empty text has no digits and an overflowing one reports an error.
std::optional<int64_t> Decimal(std::string_view text) {
  int64_t n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// "bytes <first>-<last>/<length>" (length may be "*"): first and length (-1 for "*").
std::optional<std::pair<int64_t, int64_t>> ParseContentRange(const std::string& value) {
  std::string_view v = value;
  if (v.rfind("bytes ", 0) != 0) return std::nullopt;
  v.remove_prefix(6);
  size_t dash = v.find('-');
  size_t slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = Decimal(v.substr(0, dash));
  if (!first) return std::nullopt;
  std::string_view total = v.substr(slash + 1);
  // An unknown length is recorded as -1, so a later run cannot match it to an announced total and
  // starts over.
  if (total == "*") return std::make_pair(*first, int64_t{-1});
  auto length = Decimal(total);
  if (!length) return std::nullopt;
  return std::make_pair(*first, *length);
}

int64_t ContentLength(const ferry::platform::HeaderMap& headers) {
  auto it = headers.find("Content-Length");
  if (it == headers.end()) return -1;
  return Decimal(it->second).value_or(-1);
}

}  // namespace

bool ResumeFileWriter::ReceiveHead(long status, const ferry::platform::HeaderMap& headers) {
  ResumeMeta meta;
  meta.validator = ValidatorOf(headers);
  const uint64_t offset = offset_.load(std::memory_order_relaxed);
  if (status == 206) {
    auto it = headers.find("Content-Range");
    auto range = it == headers.end() ? std::nullopt : ParseContentRange(it->second);
    if (!range || static_cast<uint64_t>(range->first) != offset) {
      return Refuse(Error::Of(ErrorCategory::Network, NetworkCode::Refused,
                              "the partial answer does not start at byte " + std::to_string(offset)));
    }
    meta.length = range->second;
  } else if (status == 200) {
    // The whole file, whatever was asked for: what is stored cannot go before it.
    if (offset > 0) {
      if (!file_->Truncate(0)) return Refuse(Error::FromErrno(errno, file_->path()));
      offset_.store(0, std::memory_order_release);
      restarted_.store(true, std::memory_order_release);
    }
    meta.length = ContentLength(headers);
  } else {
    Error refused = Error::Of(ErrorCategory::Network, NetworkCode::Status,
                              "status " + std::to_string(status) + " does not carry the file");
    refused.httpStatus = static_cast<int32_t>(status);
    return Refuse(std::move(refused));
  }
  if (auto written = meta.Write(file_->path()); !written) return Refuse(std::move(written).error());
  return true;
}

bool ResumeFileWriter::ReceiveData(const uint8_t* data, size_t size) {
  uint64_t at = written_.load(std::memory_order_relaxed);
  int error = 0;
  size_t n = file_->WriteAt(offset_.load(std::memory_order_relaxed) + at, data, size, &error);
  written_.store(at + n, std::memory_order_release);
  if (n == size) return true;
  // A closed file (a pause) is not the storage's fault.
  if (error == 0) return Refuse(Error::Of(ErrorCategory::Network, NetworkCode::Stopped, file_->path() + ": closed"));
  return Refuse(Error::FromErrno(error, file_->path()));
}

bool ResumeFileWriter::Refuse(Error cause) {
  std::lock_guard lock(refusalMutex_);
  if (!refusal_) refusal_ = std::move(cause);
  return false;
}

std::optional<Error> ResumeFileWriter::refusal() const {
  std::lock_guard lock(refusalMutex_);
  return refusal_;
}

}  // namespace Framework::Inner
