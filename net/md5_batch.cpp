#include "ferry/net/md5_batch.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {

std::shared_ptr<MD5Batch> MD5Batch::Create(std::vector<File> files, size_t groups) {
  return std::make_shared<MD5Batch>(std::move(files), groups);
}

MD5Batch::MD5Batch(std::vector<File> files, size_t groups)
    : files_(std::move(files)), slots_(files_.size()), firstBad_(groups) {
  for (auto& bad : firstBad_) bad = std::numeric_limits<size_t>::max();
}

void MD5Batch::Start(ferry::platform::WorkerPool& pool) {
  // More jobs than the processors only take turns with the main thread.
  const size_t jobs = std::min({pool.size(), ferry::platform::WorkerPool::UsableCores(), files_.size()});
  for (size_t j = 0; j < jobs; ++j) pool.Submit([self = shared_from_this()] { self->Work(); });
}

void MD5Batch::Work() {
  MD5::FileHasher hasher;
  for (;;) {
    if (stop_) return;
    const size_t i = next_.fetch_add(1);
    if (i >= files_.size()) return;
    const File& f = files_[i];
    Result r;
    // Files are taken in order, so every file before a group's first bad one is still hashed.
    if (i < firstBad_[f.group].load()) {
      r.outcome = hasher.Hash(f.path, r.digest);
      if (r.outcome != Outcome::Hashed || r.digest != f.expected) {
        size_t seen = firstBad_[f.group].load();
        while (i < seen && !firstBad_[f.group].compare_exchange_weak(seen, i)) {
        }
      }
    }
    {
      std::lock_guard lock(mutex_);
      slots_[i] = {std::move(r), true};
    }
    arrived_.notify_one();
  }
}

std::optional<MD5Batch::Result> MD5Batch::Take(size_t i, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [&] { return slots_[i].ready; })) return std::nullopt;
  return std::move(slots_[i].result);
}

}  // namespace Framework::Inner
