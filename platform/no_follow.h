#pragma once
// Files and folders below a folder the process owns, reached without following a link. Anyone
// may plant a link (or a hard link) in a writable data folder; following it would let an update
// write, empty or delete what lies outside. So below the caller's root every name is opened with
// O_NOFOLLOW from the folder above it, a link found where a folder or a file belongs is removed
// (and logged), never followed, and removing a tree removes links themselves, never their targets.
//
// The root itself (the part of a path above its last name) is the caller's and resolved as the
// system does. All calls are synchronous and keep no state: any thread.

#include <string>
#include <string_view>
#include <utility>

namespace ferry::platform {

// An owned descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens the folder name (one name, no "/") inside the folder at. A link there is removed, with a
// log line naming shownPath; with create, a folder is made when none is there (also in the
// link's place). Empty, with the reason in *error, when it fails; empty without a reason when
// there is no folder and create is false. A plain file in the way is an error and stays.
UniqueFd OpenFolderAt(int at, std::string_view name, bool create, std::string* error,
                      std::string_view shownPath);

// The same for the last name of path; the folders above it are the caller's root.
UniqueFd OpenOwnFolder(const std::string& path, bool create, std::string* error);

// Removes name inside the folder at: a file or link itself, or a folder with everything below
// it. True when nothing is left there (also when nothing was); else *error says why.
bool RemoveAt(int at, std::string_view name, std::string* error);

// The same for the last name of path.
bool RemoveOwnPath(const std::string& path, std::string* error);

// Removes the files and links directly inside the folder (its subfolders stay). Failures are
// logged with shownPath.
void RemoveFilesIn(int folder, std::string_view shownPath);

// Logs that a link stood where a folder or a file belongs and was removed.
void LogLinkRemoved(std::string_view shownPath, bool wasFolderExpected);

}  // namespace ferry::platform
