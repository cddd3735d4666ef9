#pragma once
// The engine's frame-task scheduler. One per engine; main thread only.
// Each frame: Tick() resumes tasks whose wait is over; EndOfFrame() resumes end-of-frame waiters.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/frame_task.h"

namespace ferry::platform {

enum class WaitKind : uint8_t { None, NextFrame, Seconds, EndOfFrame, Condition, Task, Operation };

struct TaskState {
  FrameTask::Handle root;
  std::coroutine_handle<> resume;  // innermost suspended frame
  Component* owner = nullptr;
  WaitKind kind = WaitKind::None;
  uint64_t frame = 0;  // frame in which the wait began
  uint64_t endPass = 0;  // end-of-frame pass in which the wait began
  double until = 0;
  std::function<bool()> condition;
  std::weak_ptr<TaskState> other;
  std::shared_ptr<AsyncOperation> op;
  bool running = false;
  bool stopRequested = false;
  bool done = false;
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

 private:
  void Resume(const std::shared_ptr<TaskState>& s);
  void Finish(TaskState& s);
  void Compact();

  std::vector<std::shared_ptr<TaskState>> tasks_;
  double now_ = 0;
  uint64_t frame_ = 0;
  uint64_t endPass_ = 0;
};

}  // namespace ferry::platform
