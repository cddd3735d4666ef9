#pragma once
// An operation that another thread ends: a worker's job that a frame task awaits. Ending it wakes
// the frame loop as a post does, so the task resumes in the next frame at once instead of after
// the rest of the frame's sleep.

#include <atomic>

#include "ferry/platform/async_operation.h"

namespace ferry::platform {

class WorkerDone : public AsyncOperation {
 public:
  bool IsDone() const override { return done_.load(std::memory_order_acquire); }
  // Any thread, once the results are in place: the main thread sees them with the end.
  void Finish();

 private:
  std::atomic<bool> done_{false};
};

}  // namespace ferry::platform
