#pragma once
// A gate in front of a worker pool: at most `limit` of its jobs run at once, the others wait in
// order. Raising the limit starts waiting jobs at once. Any thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ferry/platform/worker_pool.h"

namespace ferry::platform {

class JobGate : public std::enable_shared_from_this<JobGate> {
 public:
  // The pool must outlive the gate's jobs (the process-wide pools do).
  static std::shared_ptr<JobGate> Create(WorkerPool& pool, size_t limit);

  // `dropped` runs instead of the job when the pool has begun to shut down, on the thread that
  // finds out (this one, or a worker whose job ended).
  void Submit(std::function<void()> job, std::function<void()> dropped = {});
  void SetLimit(size_t limit);
  size_t limit() const;
  size_t running() const;

 private:
  JobGate(WorkerPool& pool, size_t limit) : pool_(pool), limit_(limit) {}
  struct Job {
    std::function<void()> run, dropped;
  };
  // Hands waiting jobs to the pool up to the limit; returns those the pool refused.
  std::deque<Job> StartWaitingLocked();
  static void Drop(std::deque<Job>& refused);

  WorkerPool& pool_;
  mutable std::mutex mutex_;
  std::deque<Job> waiting_;
  size_t running_ = 0;
  size_t limit_;
};

}  // namespace ferry::platform
