#include "net/resume_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Framework::Inner {

std::shared_ptr<ResumeFile> ResumeFile::Open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (error) *error = path + (e == EWOULDBLOCK ? std::string(": in use by another download") : ": " + std::string(std::strerror(e)));
    return nullptr;
  }
  return std::shared_ptr<ResumeFile>(new ResumeFile(path, fd));
}

ResumeFile::~ResumeFile() { Close(); }

bool ResumeFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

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

size_t ResumeFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ResumeFile::Truncate(uint64_t length) {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

std::shared_ptr<const MappedFile> ResumeFile::MapAll(std::string* error) const {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    if (error) *error = path_ + ": closed";
    return nullptr;
  }
  return MappedFile::Map(fd_, error);
}

int64_t ResumeFile::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return -1;
  int64_t length = LengthLocked();
  ::close(fd_);  // releases the lock as well
  fd_ = -1;
  return length;
}

bool ResumeFileWriter::ReceiveData(const uint8_t* data, size_t size) {
  uint64_t at = written_.load(std::memory_order_relaxed);
  size_t n = file_->WriteAt(offset_ + at, data, size);
  written_.store(at + n, std::memory_order_release);
  return n == size;
}

}  // namespace Framework::Inner
