#pragma once
// Waits until every job queued on a worker pool before the call has ended: each worker takes one
// of n gate jobs, and none leaves until all n are inside.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "ferry/platform/worker_pool.h"

namespace ferry::test {

inline void WaitForIdle(platform::WorkerPool& pool) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    size_t in = 0;
  };
  auto gate = std::make_shared<Gate>();
  const size_t n = pool.size();
  for (size_t i = 0; i < n; ++i)
    pool.Submit([gate, n] {
      std::unique_lock lock(gate->mutex);
      ++gate->in;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->in >= n; });
    });
  std::unique_lock lock(gate->mutex);
  gate->cv.wait(lock, [&] { return gate->in >= n; });
}

// Both pools of the launcher: the one of short jobs and the background one.
inline void WaitForIdleWorkers() {
  WaitForIdle(platform::Workers());
  WaitForIdle(platform::BackgroundWorkers());
}

}  // namespace ferry::test
