#pragma once
// The temporary file of a resumable download: the leading bytes of the remote file, nothing
// before or after them, so its length is what is already stored. Its side file (ResumeMeta) says
// which version of the remote file those bytes belong to.
//
// Neither the file nor its folder is reached through a link, and a file also linked from elsewhere
// (a hard link) is replaced before any byte goes to it (no_follow.h).
// Opened read-write (created when missing) and held exclusively: a second opener, in this process
// or another, is refused while the first holds it. Received bytes go to it from the transport's
// thread as they arrive, so a killed process loses nothing it had received; closing waits for a
// write in progress and refuses any later one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ferry/net/mapped_file.h"
#include "ferry/platform/error.h"
#include "ferry/platform/web_request.h"

namespace Framework::Inner {

class ResumeFile {
 public:
  // A storage error when the file cannot be opened; FileCode::InUse when another holder has it.
  static ferry::platform::Result<std::shared_ptr<ResumeFile>> Open(const std::string& path);
  ~ResumeFile();
  ResumeFile(const ResumeFile&) = delete;
  ResumeFile& operator=(const ResumeFile&) = delete;

  const std::string& path() const { return path_; }
  bool IsOpen() const;
  // Current length; -1 once closed.
  int64_t Length() const;
  // Any thread. Writes at offset; the bytes actually written (fewer on a write error or once
  // closed, with the write's errno in *error, 0 once closed).
  size_t WriteAt(uint64_t offset, const uint8_t* data, size_t size, int* error = nullptr);
  // Cuts the file back to length (false on failure or once closed).
  bool Truncate(uint64_t length);
  // The whole file as a read-only view.
  ferry::platform::Result<MappedFile::View> MapAll() const;
  // Returns the length at closing (-1 when it was already closed).
  int64_t Close();

 private:
  ResumeFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  int64_t LengthLocked() const;

  const std::string path_;
  mutable std::mutex mutex_;
  int fd_;
};

// What is known of the remote file whose leading bytes a temporary file holds, kept next to it
// in "<temporary file>.meta" so that a later run resumes only the same version of the file.
struct ResumeMeta {
  std::string validator;  // the answer's strong ETag, else its Last-Modified; empty: neither
  int64_t length = -1;    // the remote file's whole length; -1: not announced

  static std::string PathFor(const std::string& tempPath) { return tempPath + ".meta"; }
  // Nothing when the side file is missing or unreadable.
  static std::optional<ResumeMeta> Read(const std::string& tempPath);
  // Written atomically.
  ferry::platform::Result<void> Write(const std::string& tempPath) const;
  static void Remove(const std::string& tempPath);
};

// The validator a resumed request may name in "If-Range": a strong ETag, else Last-Modified.
std::string ValidatorOf(const ferry::platform::HeaderMap& headers);

// Download handler that appends the body to a resume file from a given offset.
//
// The answer's head decides first, on the transport's thread, before any body byte: an answer
// that is not the file's bytes (a status other than 200 and 206, or a 206 that does not start
// at the offset) is refused and nothing reaches the file; a 200 carries the whole file, so the
// file starts again at offset 0. The side file then records the answer's validator and length.
class ResumeFileWriter : public ferry::platform::DownloadHandler {
 public:
  ResumeFileWriter(std::shared_ptr<ResumeFile> file, uint64_t offset) : file_(std::move(file)), offset_(offset) {}
  bool ReceiveHead(long status, const ferry::platform::HeaderMap& headers) override;
  bool ReceiveData(const uint8_t* data, size_t size) override;
  // Where this writer's bytes start: the stored length, or 0 once a whole-file answer restarted it.
  uint64_t offset() const { return offset_.load(std::memory_order_acquire); }
  // Bytes this writer put into the file so far.
  uint64_t written() const { return written_.load(std::memory_order_acquire); }
  uint64_t position() const { return offset() + written(); }
  bool restarted() const { return restarted_.load(std::memory_order_acquire); }

  // Why the writer refused the answer, when it did: a storage error when the local file failed (a
  // short write, a failed truncation or side-file write), a network one when the answer was not
  // the file's bytes or came after the file was closed.
  std::optional<ferry::platform::Error> refusal() const;

 private:
  bool Refuse(ferry::platform::Error cause);

  std::shared_ptr<ResumeFile> file_;
  std::atomic<uint64_t> offset_;
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> restarted_{false};
  mutable std::mutex refusalMutex_;
  std::optional<ferry::platform::Error> refusal_;
};

}  // namespace Framework::Inner
