#include "ferry/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ferry::platform {
namespace {

Error Describe(const std::string& what, const std::filesystem::path& path, int err) {
  return Error::FromErrno(err, what + " " + path.string());
}

// A bare name such as save.json has an empty parent, which could not be opened as a folder, so it
// becomes ".".
std::filesystem::path FolderOf(const std::filesystem::path& target) {
  auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string TempPrefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp-"; }

}  // namespace

Result<void> WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, Durability durability) {
  const std::filesystem::path folder = FolderOf(target);
  std::string tmp = (folder / (TempPrefix(target) + "XXXXXX")).string();
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Describe("cannot create a temporary file in", folder, errno);

  auto fail = [&](const std::string& what, int err) {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return Describe(what, tmp, err);
  };

  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // mkstemp creates 0600; the store is an ordinary file of the app.
  fchmod(fd, 0644);
  if (durability == Durability::Flushed && fsync(fd) != 0) return fail("cannot flush", errno);
  int closeResult = close(fd);
  fd = -1;
  if (closeResult != 0) return fail("cannot close", errno);

  if (rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot rename over " + target.string() + " from", errno);
  if (durability == Durability::RenameOnly) return {};

  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Describe("cannot open folder", folder, errno);
  int syncResult = fsync(dfd);
  int syncErr = errno;
  close(dfd);
  // Some file systems refuse fsync on folders; the rename has happened, so only real I/O errors count.
  if (syncResult != 0 && syncErr != EINVAL && syncErr != EROFS) return Describe("cannot flush folder", folder, syncErr);
  return {};
}

void RemoveAtomicWriteLeftovers(const std::filesystem::path& target) {
  const std::string prefix = TempPrefix(target);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(FolderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Requires exactly six characters after the prefix: save.json.tmp-a1B2c3 matches,
    // save.json.tmp-old does not.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      // Kept apart from ec, so a file that cannot be removed does not end the loop.
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace ferry::platform
