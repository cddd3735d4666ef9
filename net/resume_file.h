#pragma once
// The temporary file of a resumable download: the leading bytes of the remote file, nothing
// before or after them, so its length is what is already stored.
//
// Opened read-write (created when missing) and held exclusively: a second opener, in this process
// or another, is refused while the first holds it. Received bytes go to it from the transport's
// thread as they arrive, so a killed process loses nothing it had received; closing waits for a
// write in progress and refuses any later one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/mapped_file.h"
#include "platform/web_request.h"

namespace Framework::Inner {

class ResumeFile {
 public:
  // Null (and the reason) when the file cannot be opened or another holder has it.
  static std::shared_ptr<ResumeFile> Open(const std::string& path, std::string* error);
  ~ResumeFile();
  ResumeFile(const ResumeFile&) = delete;
  ResumeFile& operator=(const ResumeFile&) = delete;

  const std::string& path() const { return path_; }
  bool IsOpen() const;
  // Current length; -1 once closed.
  int64_t Length() const;
  // Any thread. Writes at offset; the bytes actually written (fewer on a write error or once closed).
  size_t WriteAt(uint64_t offset, const uint8_t* data, size_t size);
  // Cuts the file back to length (false on failure or once closed).
  bool Truncate(uint64_t length);
  // The whole file as a read-only view.
  std::shared_ptr<const MappedFile> MapAll(std::string* error) const;
  // Returns the length at closing (-1 when it was already closed).
  int64_t Close();

 private:
  ResumeFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  int64_t LengthLocked() const;

  const std::string path_;
  mutable std::mutex mutex_;
  int fd_;
};

// Download handler that appends the body to a resume file from a given offset.
class ResumeFileWriter : public ferry::platform::DownloadHandler {
 public:
  ResumeFileWriter(std::shared_ptr<ResumeFile> file, uint64_t offset) : file_(std::move(file)), offset_(offset) {}
  bool ReceiveData(const uint8_t* data, size_t size) override;
  uint64_t offset() const { return offset_; }
  // Bytes this writer put into the file so far.
  uint64_t written() const { return written_.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<ResumeFile> file_;
  const uint64_t offset_;
  std::atomic<uint64_t> written_{0};
};

}  // namespace Framework::Inner
