#include "ferry/platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferry::platform {

FolderLock::Attempt FolderLock::TryTake(std::string* error) {
  if (held_) return Attempt::Taken;
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " " + path_ + ": " + std::strerror(errno);
    return Attempt::Failed;
  };
  if (fd_ < 0) {
    // Close-on-exec: a program started from here must not hold the lock after this process ends.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return fail("cannot open");
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    held_ = true;
    return Attempt::Taken;
  }
  if (errno == EWOULDBLOCK) return Attempt::HeldElsewhere;
  return fail("cannot lock");
}

void FolderLock::Release() {
  // Closing the descriptor lets the lock go.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace ferry::platform
