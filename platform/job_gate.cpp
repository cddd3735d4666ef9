/*
 * Limits how many jobs of one pool run at a time by queueing the rest. Submit, SetLimit and the
 * end of a job each call StartWaitingLocked under the mutex, which moves jobs from the queue to
 * the pool. Refused jobs are collected there and their callbacks run after the lock is released,
 * so a callback may call the gate again.
 */
#include "ferry/platform/job_gate.h"

#include "ferry/platform/safe_call.h"

namespace ferry::platform {

std::shared_ptr<JobGate> JobGate::Create(WorkerPool& pool, size_t limit) {
  // The constructor is private, so make_shared cannot call it.
  return std::shared_ptr<JobGate>(new JobGate(pool, limit));
}

void JobGate::Submit(std::function<void()> job, std::function<void()> dropped) {
  std::deque<Job> refused;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(job), std::move(dropped)});
    refused = StartWaitingLocked();
  }
  Drop(refused);
}

void JobGate::SetLimit(size_t limit) {
  std::deque<Job> refused;
  {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    refused = StartWaitingLocked();
  }
  Drop(refused);
}

size_t JobGate::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

size_t JobGate::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// Needs mutex_ held. The pool must not run the lambda inside Submit, because the lambda locks
// mutex_ itself. After the limit is lowered, nothing starts until running_ has fallen below it.
std::deque<JobGate::Job> JobGate::StartWaitingLocked() {
  std::deque<Job> refused;
  while (running_ < limit_ && !waiting_.empty()) {
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    auto run = std::make_shared<Job>(std::move(job));
    // The pool keeps a copy of the lambda only when it takes it; a refusal leaves `run` with us.
    const bool taken = pool_.Submit([self = shared_from_this(), run] {
      SafeCall("gated job", [&] { run->run(); });
      std::deque<Job> refused;
      {
        std::lock_guard lock(self->mutex_);
        --self->running_;
        refused = self->StartWaitingLocked();
      }
      Drop(refused);
    });
    if (!taken) {
      --running_;
      refused.push_back(std::move(*run));
      // Shutting down: nothing waiting will run either.
      while (!waiting_.empty()) {
        refused.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
      }
    }
  }
  return refused;
}

void JobGate::Drop(std::deque<Job>& refused) {
  for (auto& job : refused)
    if (job.dropped) SafeCall("dropped gated job", [&] { job.dropped(); });
}

}  // namespace ferry::platform
