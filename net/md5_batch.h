#pragma once
// The MD5 of many files at once: worker jobs, one per processor this process may run on, take
// the files in list order and hash them, while the main thread takes each result in list order
// as soon as it is in. Files come in groups (an asset folder's files): nothing after a group's
// first file that is missing or does not match its expected digest is read (those results are
// empty: a reader stops at that file). Each result is published once, under the batch's mutex.
// Stopping lets the jobs finish the file at hand and take no more.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ferry/net/md5.h"

namespace ferry::platform {
class WorkerPool;
}

namespace Framework::Inner {

class MD5Batch : public std::enable_shared_from_this<MD5Batch> {
 public:
  using Outcome = MD5::FileHasher::Outcome;
  struct File {
    std::string path;
    std::string expected;
    size_t group;
  };
  struct Result {
    Outcome outcome = Outcome::Missing;
    std::string digest;
  };

  static std::shared_ptr<MD5Batch> Create(std::vector<File> files, size_t groups);

  // Any thread. A pool that is shutting down takes no job: then no result ever comes in.
  void Start(ferry::platform::WorkerPool& pool);
  // File i's result once it is in; nothing if the deadline passes first.
  std::optional<Result> Take(size_t i, std::chrono::steady_clock::time_point deadline);
  void Stop() { stop_ = true; }
  size_t size() const { return files_.size(); }

  MD5Batch(std::vector<File> files, size_t groups);

 private:
  void Work();

  struct Slot {
    Result result;
    bool ready = false;
  };
  const std::vector<File> files_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Slot> slots_;
  std::vector<std::atomic<size_t>> firstBad_;  // per group, the lowest index found bad
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace Framework::Inner
