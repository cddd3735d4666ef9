/*
 * Opens, creates and deletes entries relative to open folder descriptors, so that a path swapped
 * during the work cannot redirect it. OpenOwnFolder and RemoveOwnPath take whole paths: SplitRoot
 * turns each into a descriptor for the parent and a last name, which go on to OpenFolderAt or
 * RemoveAt. Those act on one name at a time and look again when an entry changes between two
 * calls. Nothing is kept between calls, and failures are told through errno texts.
 */
#include "ferry/platform/no_follow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ferry/platform/log.h"

namespace ferry::platform {
namespace {

// O_NOFOLLOW covers just the last name of a path, which is why the functions below pass single
// names. SplitRoot takes the flag out for the caller's root.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Describe(std::string_view what, std::string_view path, int err) {
  return std::string(what) + " " + std::string(path) + ": " + std::strerror(err);
}

// The folder above path's last name, opened as the system resolves it, and that name; the
// name is empty when path has none that can be taken alone ("/", ".", "..").
std::pair<UniqueFd, std::string> SplitRoot(const std::string& path, std::string* error) {
  // Normalising is purely textual. "data/cache/" has no filename after its slash, so the parent
  // step makes it "data/cache", giving the name "cache" and the parent "data"; a bare "cache" gets
  // the parent ".".
  std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return {UniqueFd(::open(path.c_str(), kFolderFlags & ~O_NOFOLLOW)), ""};
  std::filesystem::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd fd(::open(parent.c_str(), (kFolderFlags & ~O_NOFOLLOW)));
  if (!fd && error) *error = Describe("cannot open folder", parent.string(), errno);
  return {std::move(fd), std::move(name)};
}

// Whether the entry is a folder, looking at what it is, not at what it points to.
bool IsFolder(int at, const char* name, unsigned char type) {
  // Some file systems do not report a type in the listing, so the entry itself is examined then.
  // If that fails, it counts as no folder.
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat st;
  return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Names of the folder's entries, split into folders and the rest.
bool ListFolder(int folder, std::vector<std::string>* folders, std::vector<std::string>* others, int* err) {
  // closedir also closes the descriptor given to fdopendir, so a duplicate is used and the
  // caller's stays open. Both share one read position, hence the rewind before reading.
  int dup = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) {
    *err = errno;
    return false;
  }
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    *err = errno;
    ::close(dup);
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null at the end and on failure alike; errno is what tells them apart.
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    (IsFolder(folder, d->d_name, d->d_type) ? folders : others)->emplace_back(d->d_name);
  }
  *err = errno;
  ::closedir(dir);
  return *err == 0;
}

}  // namespace

// Closes the held descriptor before taking fd, so fd must not be the one already held.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void LogLinkRemoved(std::string_view shownPath, bool wasFolderExpected) {
  Log::Warning(std::string("removed a link where ") + (wasFolderExpected ? "a folder" : "a file") +
               " belongs: " + std::string(shownPath));
}

UniqueFd OpenFolderAt(int at, std::string_view name, bool create, std::string* error, std::string_view shownPath) {
  const std::string n(name);
  // Each round returns or changes something and tries again. For a link with create set, the first
  // round removes it, the second makes the folder and the third opens it, which leaves one round
  // for an entry that changes meanwhile.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(::openat(at, n.c_str(), kFolderFlags));
    if (fd) return fd;
    int err = errno;
    struct stat st {};
    // The error from openat does not settle whether a link is there: with these flags it may be
    // ELOOP or ENOTDIR. The entry itself is examined instead.
    if (err != ENOENT && ::fstatat(at, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        if (error) *error = Describe("cannot open folder", shownPath, errno);
        return {};
      }
      err = ENOENT;  // gone meanwhile
    }
    if (err == ENOENT) {
      if (!create) return {};
      // EEXIST is accepted because the next round opens, or examines, whatever appeared there.
      if (::mkdirat(at, n.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = Describe("cannot create folder", shownPath, errno);
        return {};
      }
      continue;  // made here or by another thread meanwhile: open it
    }
    if (!S_ISLNK(st.st_mode)) {
      // A real folder that would not open keeps its own error, such as EACCES; anything else is
      // reported as not a directory.
      if (error) *error = Describe("cannot open folder", shownPath, S_ISDIR(st.st_mode) ? err : ENOTDIR);
      return {};
    }
    if (::unlinkat(at, n.c_str(), 0) != 0 && errno != ENOENT) {
      if (error) *error = Describe("cannot remove the link", shownPath, errno);
      return {};
    }
    LogLinkRemoved(shownPath, true);
    if (!create) return {};
  }
  if (error) *error = Describe("cannot open folder", shownPath, ELOOP);
  return {};
}

UniqueFd OpenOwnFolder(const std::string& path, bool create, std::string* error) {
  if (create) {
    // The result is not checked here, because a parent that could not be made fails to open in
    // SplitRoot, which gives the reason.
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).lexically_normal().parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }
  auto [root, name] = SplitRoot(path, error);
  if (!root || name.empty()) {
    // SplitRoot gives no text when the path has no usable last name, so the reason is filled in
    // here without replacing one it did give.
    if (!root && error && error->empty()) *error = Describe("cannot open folder", path, errno);
    // The move is needed: root is a structured binding, which is not moved implicitly on return,
    // and UniqueFd cannot be copied.
    return std::move(root);
  }
  return OpenFolderAt(root.get(), name, create, error, path);
}

bool RemoveAt(int at, std::string_view name, std::string* error) {
  const std::string n(name);
  // Tried first for every kind of entry, since it removes files and links without opening them. A
  // folder refuses with EISDIR or EPERM, depending on the system, and goes on below.
  if (::unlinkat(at, n.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) {
    if (error) *error = Describe("cannot delete", n, errno);
    return false;
  }
  UniqueFd folder(::openat(at, n.c_str(), kFolderFlags));
  if (!folder) {
    // Replaced by a file or a link meanwhile: that goes as it is.
    if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(at, n.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return true;
    if (error) *error = Describe("cannot open folder", n, errno);
    return false;
  }
  std::vector<std::string> folders, others;
  int err = 0;
  if (!ListFolder(folder.get(), &folders, &others, &err)) {
    if (error) *error = Describe("cannot list", n, err);
    return false;
  }
  // A failure does not stop the loops, so as much as possible is removed; *error then holds the
  // last failure.
  bool ok = true;
  for (const auto& o : others) {
    // Goes through RemoveAt rather than a plain unlink, so an entry that became a folder since the
    // listing is handled too.
    if (!RemoveAt(folder.get(), o, error)) ok = false;
  }
  for (const auto& f : folders) {
    if (!RemoveAt(folder.get(), f, error)) ok = false;
  }
  if (!ok) return false;
  folder.Reset();
  if (::unlinkat(at, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    if (error) *error = Describe("cannot delete folder", n, errno);
    return false;
  }
  return true;
}

bool RemoveOwnPath(const std::string& path, std::string* error) {
  auto [root, name] = SplitRoot(path, error);
  if (!root) return errno == ENOENT;
  if (name.empty()) {
    if (error) *error = "not a removable path: " + path;
    return false;
  }
  if (!RemoveAt(root.get(), name, error)) {
    // RemoveAt names just the entry it failed on, perhaps deep in the tree, so the full path is
    // put in front.
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

void RemoveFilesIn(int folder, std::string_view shownPath) {
  std::vector<std::string> folders, others;
  int err = 0;
  if (!ListFolder(folder, &folders, &others, &err)) {
    Log::Error(Describe("cannot list", shownPath, err));
    return;
  }
  for (const auto& o : others) {
    // Without AT_REMOVEDIR this cannot remove a folder. An entry already gone is no failure, and
    // one that stays does not stop the rest.
    if (::unlinkat(folder, o.c_str(), 0) != 0 && errno != ENOENT) {
      Log::Error(Describe("cannot delete", std::string(shownPath) + "/" + o, errno));
    }
  }
}

}  // namespace ferry::platform
