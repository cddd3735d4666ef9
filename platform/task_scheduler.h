#pragma once
// The engine's frame-task scheduler. One per engine; main thread only.
// Each frame: Tick() resumes tasks whose wait is over; EndOfFrame() resumes end-of-frame waiters.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ferry/platform/frame_task.h"

namespace ferry::platform {

enum class WaitKind : uint8_t { None, NextFrame, Seconds, EndOfFrame, Condition, Task, Operation, Worker };

// The fields the per-frame checks read come first, so that they share one cache line.
struct TaskState {
  FrameTask::Handle root;
  std::coroutine_handle<> resume;  // innermost suspended frame
  WaitKind kind = WaitKind::None;
  bool running = false;
  bool stopRequested = false;
  bool done = false;
  uint64_t frame = 0;  // frame in which the wait began (a worker's wait: the engine's frame count)
  uint64_t endPass = 0;  // end-of-frame pass in which the wait began
  double until = 0;
  Component* owner = nullptr;
  std::function<bool()> condition;
  std::weak_ptr<TaskState> other;
  std::shared_ptr<AsyncOperation> op;  // also a worker's call
};

class TaskScheduler {
 public:
  TaskScheduler() = default;
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  TaskHandle Start(FrameTask task, Component* owner);
  void Stop(const std::shared_ptr<TaskState>& state);
  void StopAllOf(const Component* owner);
  void StopAll();

  void Tick(double now, uint64_t frame);
  void EndOfFrame(uint64_t frame);

  size_t Count() const;  // tasks not yet ended
  double Now() const { return now_; }
  uint64_t Frame() const { return frame_; }
  uint64_t EndPass() const { return endPass_; }

  // Used by the awaitables: records the wait of the task whose innermost frame is h.
  TaskState& BeginWait(TaskFrame h, WaitKind kind);

 private:
  void Resume(const std::shared_ptr<TaskState>& s);
  void Finish(TaskState& s);
  void ClearWait(TaskState& s);
  void Compact();

  std::vector<std::shared_ptr<TaskState>> tasks_;
  double now_ = 0;
  uint64_t frame_ = 0;
  uint64_t endPass_ = 0;
  // Both spare the per-frame passes over every task when they have nothing to do.
  size_t endOfFrameWaits_ = 0;
  bool finishedSinceCompact_ = false;
};

}  // namespace ferry::platform
