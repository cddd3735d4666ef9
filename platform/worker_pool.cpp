#include "platform/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "platform/log.h"

namespace ferry::platform {

size_t WorkerPool::DefaultSize() {
  // The processors this process may run on (taskset, a phone's big cores), not all the machine's:
  // more threads than those only take turns with the main thread.
  size_t usable = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) usable = static_cast<size_t>(CPU_COUNT(&set));
  return std::max<size_t>(2, usable);
}

WorkerPool::WorkerPool(size_t threads) {
  if (threads == 0) threads = DefaultSize();
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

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
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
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

void WorkerPool::Run() {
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

}  // namespace ferry::platform
