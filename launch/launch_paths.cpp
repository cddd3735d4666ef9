#include "ferry/launch/launch_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "ferry/platform/no_follow.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

std::string DataPath(std::string_view name) {
  // The name must be relative: operator/ lets an absolute path replace the data folder instead of
  // extending it.
  return (fs::path(Application::persistentDataPath()) / fs::path(name)).string();
}

std::string PackageAssetsAddress() {
  std::string base = Application::streamingAssetsPath();
  // An address that already has a scheme is passed on unchanged; only a plain path is made
  // absolute and turned into a file address.
  if (!UriScheme(base).empty()) return base;
  std::error_code ec;
  fs::path absolute = fs::absolute(base, ec);
  return FileUriFromPath(ec ? base : absolute.string());
}

int32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // The result turns negative after about 24.9 days: 2147483648 ms becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(ms));  // wraps like a 32-bit tick counter
}

bool IsSingleFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool IsContainedRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  int depth = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // Checked at each step, not just at the end: "a/../../x" goes 1, 0, -1 and is refused,
      // although the last part would bring the depth back to 0.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  // Depth 0 means the folder itself, as with "a/.." or ".", which cannot name a file.
  return depth > 0;
}

std::string CheckConfigPaths(const HotUpdateConfig& config) {
  std::set<std::string_view> seen;
  for (const auto& a : config.AllNormalAssets) {
    if (!IsSingleFolderName(a.AssetName)) return "asset name is not a single folder name: " + a.AssetName;
    if (!seen.insert(a.AssetName).second) return "asset listed twice: " + a.AssetName;
    for (const auto& f : a.MD5Codes)
      if (!IsContainedRelativePath(f.fileName)) return "file name " + f.fileName + " leaves folder " + a.AssetName;
  }
  return {};
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (error) *error = "cannot open";
    return false;
  }
  // Read into a text of the file's size: a copy runs to megabytes, and a stream would hold it twice.
  struct stat st {};
  std::string text;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) text.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(text.size() + 64 * 1024);  // it grew, or its size is unknown
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = "read failed";
      return false;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  out = std::move(text);
  return true;
}

void DeleteFilesDirectlyIn(const std::string& dir) {
  std::string error;
  UniqueFd folder = OpenOwnFolder(dir, false, &error);
  if (!folder) {
    if (!error.empty()) Log::Error("cannot delete the files of " + dir + ": " + error);
    return;
  }
  RemoveFilesIn(folder.get(), dir);
}

bool DeleteDataFolder(const std::string& dir) {
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  if (fs::is_symlink(status)) LogLinkRemoved(dir, true);
  std::string error;
  if (!RemoveOwnPath(dir, &error)) {
    Log::Error("cannot delete " + dir + ": " + error);
    return false;
  }
  return true;
}

bool EnsureDataFolder(const std::string& dir) {
  std::string error;
  if (OpenOwnFolder(dir, true, &error)) return true;
  Log::Error("cannot create " + dir + ": " + error);
  return false;
}

void DeleteFilesDirectlyInOnWorker(std::string dir) {
  auto remove = [dir = std::move(dir)] { DeleteFilesDirectlyIn(dir); };
  if (!Workers().Submit(remove)) remove();
}

}  // namespace Framework::Inner
