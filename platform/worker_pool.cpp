/*
 * Runs queued jobs on a fixed set of threads that share one queue, one mutex and one condition
 * variable. Submit pushes a job and wakes a thread; each thread loops in Run, taking the oldest
 * job and running it outside the lock. Shutdown raises stopping_, after which Submit refuses jobs
 * and the threads leave once the queue is empty.
 */
#include "ferry/platform/worker_pool.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "ferry/platform/log.h"

namespace ferry::platform {

size_t WorkerPool::UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown; the 1 keeps the result usable as
  // a thread count.
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t WorkerPool::DefaultSize() { return std::max<size_t>(2, UsableCores()); }

WorkerPool::WorkerPool(size_t threads) : WorkerPool(threads, 0) {}

WorkerPool::WorkerPool(size_t threads, int niceness) {
  if (threads == 0) threads = DefaultSize();
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, niceness] { Run(niceness); });
}

namespace {
// Set by each worker at the top of Run; other threads keep the null.
thread_local WorkerPool* t_currentPool = nullptr;
}

WorkerPool* WorkerPool::Current() { return t_currentPool; }

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit Shutdown, finds nothing left to
    // join.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without holding mutex_: the threads need it to take the remaining jobs, so holding it
  // here would deadlock.
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // a job shutting its own pool down: this thread ends when the job returns
    } else {
      t.join();
    }
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

void WorkerPool::Run(int niceness) {
  t_currentPool = this;
  // Linux gives each thread its own nice value; a refusal leaves the thread at normal priority.
  if (niceness != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness) != 0)
    Log::Warning("worker pool: cannot lower a thread's priority");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // The lock is released here, so a job may submit further jobs to its own pool.
      job();
    } catch (const std::exception& e) {
      Log::Error(std::string("worker job threw: ") + e.what());
    } catch (...) {
      Log::Error("worker job threw an unknown exception");
    }
  }
}

namespace {
std::atomic<size_t> g_requestedSize{0};
}

void SetWorkerPoolSize(size_t threads) { g_requestedSize = threads; }

WorkerPool& Workers() {
  // A function-local static: joined at exit after the queued jobs have run.
  static WorkerPool pool(g_requestedSize.load());
  return pool;
}

WorkerPool& BackgroundWorkers() {
  static WorkerPool pool(g_requestedSize.load(), kBackgroundNiceness);
  return pool;
}

}  // namespace ferry::platform
