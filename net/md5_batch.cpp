/*
 * Checks files against expected digests on pool threads while the caller collects the results by
 * file number. Each Work job draws numbers from the shared counter next_, hashes, and stores its
 * result under mutex_; Take sleeps until the wanted slot is ready or the deadline passes.
 * firstBad_ holds the lowest failed number found so far in each group and lets jobs skip hashing
 * later files of that group.
 */
#include "ferry/net/md5_batch.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {

namespace {
class ListedFiles : public MD5Batch::Files {
 public:
  explicit ListedFiles(std::vector<MD5Batch::File> files) : files_(std::move(files)) {}
  size_t size() const override { return files_.size(); }
  size_t Group(size_t i) const override { return files_[i].group; }
  std::string Path(size_t i) const override { return files_[i].path; }
  std::string_view Expected(size_t i) const override { return files_[i].expected; }

 private:
  std::vector<MD5Batch::File> files_;
};
}  // namespace

std::shared_ptr<MD5Batch> MD5Batch::Create(std::shared_ptr<const Files> files, size_t groups) {
  return std::make_shared<MD5Batch>(std::move(files), groups);
}

std::shared_ptr<MD5Batch> MD5Batch::Create(std::vector<File> files, size_t groups) {
  return Create(std::make_shared<const ListedFiles>(std::move(files)), groups);
}

MD5Batch::MD5Batch(std::shared_ptr<const Files> files, size_t groups)
    : files_(std::move(files)), slots_(files_->size()), firstBad_(groups) {
  for (auto& bad : firstBad_) bad = std::numeric_limits<size_t>::max();
}

void MD5Batch::Start(ferry::platform::WorkerPool& pool) {
  // More jobs than the processors only take turns with the main thread.
  const size_t jobs = std::min({pool.size(), ferry::platform::WorkerPool::UsableCores(), files_->size()});
  // The captured pointer keeps the batch alive until its last job ends, even if the caller lets
  // go; Start therefore needs a batch already owned by a shared_ptr.
  for (size_t j = 0; j < jobs; ++j) pool.Submit([self = shared_from_this()] { self->Work(); });
}

void MD5Batch::Work() {
  MD5::FileHasher hasher;
  std::string digest;
  for (;;) {
    if (stop_) return;
    const size_t i = next_.fetch_add(1);
    if (i >= files_->size()) return;
    const size_t group = files_->Group(i);
    Slot r;
    digest.clear();
    // Files are taken in order, so every file before a group's first bad one is still hashed.
    if (i < firstBad_[group].load()) {
      r.outcome = hasher.Hash(files_->Path(i), digest);
      r.matches = r.outcome == Outcome::Hashed && digest == files_->Expected(i);
      if (!r.matches) {
        size_t seen = firstBad_[group].load();
        // A failed exchange reloads seen, so the lowest number wins: if i is 5, seen is 7 and
        // another job stores 3, the loop ends with 3 kept.
        while (i < seen && !firstBad_[group].compare_exchange_weak(seen, i)) {
        }
      }
    }
    r.ready = true;
    {
      std::lock_guard lock(mutex_);
      slots_[i] = r;
      if (!r.matches && !digest.empty()) found_[i] = digest;
    }
    arrived_.notify_one();
  }
}

std::optional<MD5Batch::Result> MD5Batch::Take(size_t i, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [&] { return slots_[i].ready; })) return std::nullopt;
  const Slot& s = slots_[i];
  if (s.matches) return Result{s.outcome, std::string(files_->Expected(i))};
  auto it = found_.find(i);
  // The digest is moved out, so only the first Take of a mismatched file gets it.
  return Result{s.outcome, it == found_.end() ? std::string() : std::move(it->second)};
}

}  // namespace Framework::Inner
