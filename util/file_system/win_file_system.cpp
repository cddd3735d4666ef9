/*
 * Implements the file adapter on POSIX descriptors and std::filesystem, with web requests for the
 * asynchronous reads. Synchronous reads and writes go through ReadWhole and WriteWhole, which turn
 * errno into filesystem_error; text reads then pass through DecodeText. The asynchronous pair
 * shares ReadAsync, which makes an address from the path, awaits the request and hands the result
 * to a small lambda around the caller's callback. Existence checks return false on errors instead
 * of throwing.
 */
#include "ferry/util/file_system/win_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"
#include "ferry/util/file_system/text_encoding.h"

namespace Framework::Adapter::FileSystem {
namespace fs = std::filesystem;
using ferry::platform::FrameTask;
using ferry::platform::WebRequest;

namespace {

[[noreturn]] void ThrowIo(const char* what, const std::string& path, int err) {
  throw fs::filesystem_error(what, fs::path(path), std::error_code(err, std::generic_category()));
}

// Addresses ("jar:file://…", "https://…") are never files or folders of the local file system.
bool IsAddress(const std::string& path) { return path.find("://") != std::string::npos && !ferry::platform::UriScheme(path).empty(); }

std::string ReadWhole(const std::string& path, const char* what) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowIo(what, path, errno);
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX, so it is refused here; the descriptor is closed
  // first because ThrowIo does not return.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    ThrowIo(what, path, EISDIR);
  }
  std::string out;
  // The size is only a hint for the allocation: the loop reads until read returns 0, so a file
  // that reports size 0 or grows meanwhile is still read to its end.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read's error is saved first.
      int err = errno;
      close(fd);
      ThrowIo(what, path, err);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

void WriteWhole(const std::string& path, const void* data, size_t size, const char* what) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowIo(what, path, errno);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      ThrowIo(what, path, err);
    }
    // write may take fewer bytes than asked: if it takes 4 of 10, the next pass starts 4 bytes
    // further with 6 left.
    p += n;
    size -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (close(fd) != 0) ThrowIo(what, path, errno);
}

// The address an asynchronous read fetches; nullopt for a relative path.
std::optional<std::string> AbsoluteUri(const std::string& filePath) {
  std::string scheme = ferry::platform::UriScheme(filePath);
  // A scheme alone is not enough: "file:/a" lacks "://" and ends as nullopt, while "/data/a.txt"
  // becomes a file address below.
  if ((scheme == "jar" || scheme == "http" || scheme == "https" || scheme == "file") &&
      filePath.find("://") != std::string::npos)
    return filePath;
  if (!filePath.empty() && filePath[0] == '/') return ferry::platform::FileUriFromPath(filePath);
  return std::nullopt;
}

// Ends without a callback on any failure; the caller notices only that the task ended.
template <class Deliver>
FrameTask ReadAsync(std::string filePath, const char* what, Deliver deliver) {
  auto uri = AbsoluteUri(filePath);
  if (!uri) {
    ferry::platform::Log::Error(std::string(what) + ": \"" + filePath + "\" is not an absolute path or address");
    co_return;
  }
  // The request lives in the coroutine frame, so the data that deliver reads stays valid after the
  // wait and through the callback.
  auto request = WebRequest::Get(*uri);
  co_await request->SendWebRequest();
  if (request->result() != WebRequest::Result::Success) co_return;
  ferry::platform::SafeCall(std::string(what) + " callback", [&] { deliver(*request); });
}

}  // namespace

void WinFileSystem::Init() {}

void WinFileSystem::CopyFile(const std::string& sourceFilePath, const std::string& destFilePath, bool overwrite) {
  // Without overwrite, an existing destination makes copy_file throw.
  fs::copy_file(sourceFilePath, destFilePath,
                overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none);
}

// Missing parents are created too, and a folder that already exists is no error.
void WinFileSystem::CreateDirectory(const std::string& dirPath) { fs::create_directories(dirPath); }

void WinFileSystem::DeleteDirectory(const std::string& dirPath) {
  // A missing path, a plain file or an address is a silent no-op. A link to a folder passes this
  // test, because is_directory follows links, which is why the link check comes next.
  if (!DirectoryExist(dirPath)) return;
  const fs::path dir(dirPath);
  if (fs::is_symlink(fs::symlink_status(dir))) {
    // A link to a folder goes, never what it points to.
    fs::remove(dir);
    return;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    // Links (to folders too) count as files here: deleting through them would reach outside dirPath.
    if (entry.is_symlink() || !entry.is_directory()) {
      fs::remove(entry.path());
    } else {
      DeleteDirectory(path);
    }
  }
  // The loop has emptied the folder, so this removes the folder itself, plus anything that
  // appeared meanwhile.
  fs::remove_all(dir);
}

void WinFileSystem::DeleteFile(const std::string& filePath) {
  std::error_code ec;
  auto st = fs::symlink_status(filePath, ec);
  // symlink_status looks at the link itself, so a dangling link still counts as present and is
  // removed. A missing file, or one whose status cannot be read, is silently left.
  if (ec || !fs::exists(st)) return;
  // fs::remove would delete an empty folder, so folders are refused first.
  if (fs::is_directory(st)) ThrowIo("DeleteFile", filePath, EISDIR);
  fs::remove(filePath);
}

bool WinFileSystem::DirectoryExist(const std::string& dirPath) {
  if (IsAddress(dirPath)) return false;
  std::error_code ec;
  return fs::is_directory(dirPath, ec);
}

bool WinFileSystem::FileExist(const std::string& filePath) {
  if (IsAddress(filePath)) return false;
  std::error_code ec;
  return fs::is_regular_file(filePath, ec);
}

std::string WinFileSystem::GetStreamingAssetFilePath(const std::string& fileName) {
  const std::string base = ferry::platform::Application::streamingAssetsPath();
  // Joining an empty name would add a trailing slash: "/app/assets" would become "/app/assets/".
  if (fileName.empty()) return base;
  // operator/ is the path-joining rule: a rooted fileName replaces the base.
  return (fs::path(base) / fileName).string();
}

std::string WinFileSystem::GetStreamingAssetPathForAssetBundleLoad(const std::string& fileName) {
  return GetStreamingAssetFilePath(fileName);
}

std::string WinFileSystem::PersistantPath() { return ferry::platform::Application::persistentDataPath(); }

std::vector<uint8_t> WinFileSystem::ReadAllBytes(const std::string& filePath) {
  std::string bytes = ReadWhole(filePath, "ReadAllBytes");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string WinFileSystem::ReadAllText(const std::string& filePath) {
  return DecodeText(ReadWhole(filePath, "ReadAllText"));
}

FrameTask WinFileSystem::ReadAllBytesAsync(std::string filePath,
                                           std::function<void(const std::vector<uint8_t>&)> callback) {
  return ReadAsync(std::move(filePath), "ReadAllBytesAsync", [cb = std::move(callback)](WebRequest& r) {
    if (cb) cb(r.data());
  });
}

FrameTask WinFileSystem::ReadAllTextAsync(std::string filePath, std::function<void(const std::string&)> callback) {
  return ReadAsync(std::move(filePath), "ReadAllTextAsync", [cb = std::move(callback)](WebRequest& r) {
    if (!cb) return;
    const auto& d = r.data();
    cb(DecodeText(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
  });
}

void WinFileSystem::WriteAllText(const std::string& filePath, const std::string& fileContent) {
  WriteWhole(filePath, fileContent.data(), fileContent.size(), "WriteAllText");
}

void WinFileSystem::WriteAllBytes(const std::string& filePath, const std::vector<uint8_t>& byteArray) {
  WriteWhole(filePath, byteArray.data(), byteArray.size(), "WriteAllBytes");
}

std::shared_ptr<ferry::platform::AssetBundle> WinFileSystem::LoadAssetBundleSync(const std::string& filePath) {
  if (!fs::path(filePath).is_absolute())
    throw std::invalid_argument("LoadAssetBundleSync: \"" + filePath + "\" is not an absolute path");
  std::string error;
  auto bundle = ferry::platform::AssetBundle::LoadFromFile(filePath, &error);
  if (!bundle) ferry::platform::Log::Warning("[WinFileSystem] LoadAssetBundleSync " + filePath + ": " + error);
  return bundle;
}

}  // namespace Framework::Adapter::FileSystem
