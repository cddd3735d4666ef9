#pragma once
// An exclusive lock that one process at a time holds on a folder: a lock file in it, locked with
// flock. The kernel lets the lock go when the holder's last descriptor closes, so a process that
// dies (a kill, a crash) never leaves it held. Two locks on one file conflict also within one
// process. Taking it never waits: the caller polls, a frame at a time.
//
// Main thread only. The file stays when the lock is let go; it is never written.

#include <string>
#include <utility>

namespace ferry::platform {

class FolderLock {
 public:
  enum class Attempt {
    Taken,          // this lock holds it now (also when it already did)
    HeldElsewhere,  // another holder has it; try again later
    Failed,         // the lock file cannot be opened or locked (the reason is given)
  };

  explicit FolderLock(std::string lockFile) : path_(std::move(lockFile)) {}
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Creates the lock file when missing (never through a link) and tries once to lock it.
  Attempt TryTake(std::string* error = nullptr);
  bool held() const { return held_; }
  void Release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace ferry::platform
