#pragma once
// The MD5 of many files at once: worker jobs, one per processor this process may run on, take
// the files in list order and hash them, while the main thread takes each result in list order
// as soon as it is in. Files come in groups (an asset folder's files): nothing after a group's
// first file that is missing or does not match its expected digest is read (those results are
// empty: a reader stops at that file). Each result is published once, under the batch's mutex.
// Stopping lets the jobs finish the file at hand and take no more.
//
// The batch does not copy its files: it reads their paths and expected digests from a Files the
// caller makes (a folder's shared list, say), as each job takes a file, and keeps a few bytes per
// file for the result; only a digest that does not match is kept as text.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/net/md5.h"

namespace ferry::platform {
class WorkerPool;
}

namespace Framework::Inner {

class MD5Batch : public std::enable_shared_from_this<MD5Batch> {
 public:
  using Outcome = MD5::FileHasher::Outcome;
  // The files to hash, in list order. Read by several jobs at once; unchanged while the batch lives.
  class Files {
   public:
    virtual ~Files() = default;
    virtual size_t size() const = 0;
    virtual size_t Group(size_t i) const = 0;
    virtual std::string Path(size_t i) const = 0;
    virtual std::string_view Expected(size_t i) const = 0;
  };
  struct File {
    std::string path;
    std::string expected;
    size_t group;
  };
  struct Result {
    Outcome outcome = Outcome::Missing;
    std::string digest;
  };

  static std::shared_ptr<MD5Batch> Create(std::shared_ptr<const Files> files, size_t groups);
  // A list of its own, for a few files.
  static std::shared_ptr<MD5Batch> Create(std::vector<File> files, size_t groups);

  // Any thread. A pool that is shutting down takes no job: then no result ever comes in.
  void Start(ferry::platform::WorkerPool& pool);
  // File i's result once it is in; nothing if the deadline passes first.
  std::optional<Result> Take(size_t i, std::chrono::steady_clock::time_point deadline);
  void Stop() { stop_ = true; }
  size_t size() const { return files_->size(); }

  MD5Batch(std::shared_ptr<const Files> files, size_t groups);

 private:
  void Work();

  struct Slot {
    Outcome outcome = Outcome::Missing;
    bool matches = false;
    bool ready = false;
  };
  const std::shared_ptr<const Files> files_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Slot> slots_;
  std::map<size_t, std::string> found_;  // by file: a digest that does not match the expected one
  std::vector<std::atomic<size_t>> firstBad_;  // per group, the lowest index found bad
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace Framework::Inner
