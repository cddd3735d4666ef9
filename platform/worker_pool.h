#pragma once
// The worker-thread pool: a fixed number of threads taking jobs from one queue, in order.
//
// Work that must not run on the main thread (unpacking archives, reading package files) goes here;
// results go back with Engine::Post. A job that throws is logged and does not stop its thread.
// Shutdown stops taking jobs, runs those already queued and joins the threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferry::platform {

class WorkerPool {
 public:
  // The count of processors the calling thread may run on (its affinity mask: taskset, a phone's
  // big cores), at least 1: more busy threads than these only take turns with the main thread.
  static size_t UsableCores();
  // UsableCores(), at least 2.
  static size_t DefaultSize();

  explicit WorkerPool(size_t threads = DefaultSize());
  // Threads that yield the processors to every thread of normal priority (a positive nice value):
  // bulk work that must not slow the transfers and the frames running beside it.
  WorkerPool(size_t threads, int niceness);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. False (the job dropped) once shutdown has begun.
  bool Submit(std::function<void()> job);
  void Shutdown();
  size_t size() const { return threads_.size(); }
  // The pool whose job the calling thread runs; nullptr outside every pool.
  static WorkerPool* Current();

 private:
  void Run(int niceness);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process-wide pool, created on first use and shut down at process exit.
WorkerPool& Workers();
// The process-wide pool at low priority (same size), for unpacking downloaded archives.
WorkerPool& BackgroundWorkers();
inline constexpr int kBackgroundNiceness = 10;
// Sets the size of the process-wide pool; effective only before its first use (0: the default).
void SetWorkerPoolSize(size_t threads);

}  // namespace ferry::platform
