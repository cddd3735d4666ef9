/*
 * Runs coroutine tasks, each described by one TaskState that records which frame to continue and
 * what the task waits for. An awaitable's await_suspend files the wait through BeginWait. Tick and
 * EndOfFrame then test the waits against the frame number, the clock, a condition, an operation or
 * another task, and hand those that are over to Resume. Resume steps the coroutine to its next
 * wait or its end, and Finish destroys its frames.
 */
#include "ferry/platform/task_scheduler.h"

#include <algorithm>
#include <string>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

namespace ferry::platform {

// Control passes straight to the coroutine that awaited this one. Without a continuation the noop
// handle returns control to the caller of resume(), so Resume can see that the root is done and
// read its exception.
std::coroutine_handle<> TaskFinalAwaiter::await_suspend(TaskFrame f) noexcept {
  if (auto c = f.promise->continuation) return c;
  return std::noop_coroutine();
}

// A suspended task counts as running too: the answer turns false only when the task has ended or
// its state is gone.
bool TaskHandle::Running() const {
  auto s = state_.lock();
  return s && !s->done;
}

void TaskHandle::Stop() const {
  if (auto s = state_.lock()) Engine::Get().Tasks().Stop(s);
}

namespace {
TaskScheduler& Sched() { return Engine::Get().Tasks(); }

TaskState& Begin(TaskFrame h, WaitKind kind) { return Sched().BeginWait(h, kind); }
}  // namespace

// The wait is filed on the root's state, while resume points at the innermost frame h, the one to
// continue. The frame and pass stamps let the passes tell a wait that has just begun from an older
// one.
TaskState& TaskScheduler::BeginWait(TaskFrame h, WaitKind kind) {
  TaskState& s = *h.promise->root;
  if (s.kind == WaitKind::EndOfFrame) --endOfFrameWaits_;
  s.resume = h.handle;
  s.kind = kind;
  if (kind == WaitKind::EndOfFrame) ++endOfFrameWaits_;
  s.frame = frame_;
  s.endPass = endPass_;
  return s;
}

// Only the member of the ending wait is touched: the others are empty already, and leaving them
// alone keeps a resume within the state's first cache line.
void TaskScheduler::ClearWait(TaskState& s) {
  switch (s.kind) {
    case WaitKind::EndOfFrame: --endOfFrameWaits_; break;
    case WaitKind::Condition: s.condition = nullptr; break;
    case WaitKind::Operation:
    case WaitKind::Worker: s.op.reset(); break;
    default: break;
  }
  s.kind = WaitKind::None;
}

void NextFrame::await_suspend(TaskFrame h) const noexcept { Begin(h, WaitKind::NextFrame); }

void WaitForSeconds::await_suspend(TaskFrame h) const noexcept {
  // Counts from the clock of the latest Tick. With Now() at 2.0 and 0.5 seconds, until is 2.5: a
  // tick at 2.4 leaves the task waiting, one at 2.6 resumes it.
  Begin(h, WaitKind::Seconds).until = Sched().Now() + seconds;
}

void WaitForEndOfFrame::await_suspend(TaskFrame h) const noexcept {
  Begin(h, WaitKind::EndOfFrame);
}

void WaitUntil::await_suspend(TaskFrame h) {
  // Moved: the awaiter may outlive the wait in the coroutine frame.
  Begin(h, WaitKind::Condition).condition = std::move(condition);
}

void WaitForTask::await_suspend(TaskFrame h) const noexcept {
  Begin(h, WaitKind::Task).other = other.state();
}

void WaitForOperation::await_suspend(TaskFrame h) noexcept {
  Begin(h, WaitKind::Operation).op = std::move(op);
}

TaskScheduler::~TaskScheduler() { StopAll(); }

// The first step runs before Start returns, so a short task may have ended by then. An empty
// FrameTask gives a handle that is already done and is never listed.
TaskHandle TaskScheduler::Start(FrameTask task, Component* owner) {
  auto s = std::make_shared<TaskState>();
  s->root = task.Release();
  if (!s->root) {
    s->done = true;
    return TaskHandle(s);
  }
  s->root.promise().root = s.get();
  s->resume = s->root;
  s->owner = owner;
  tasks_.push_back(s);
  Resume(s);
  return TaskHandle(s);
}

// done is set before the frames are destroyed, so a Stop of this task from one of their
// destructors returns early.
void TaskScheduler::Finish(TaskState& s) {
  s.done = true;
  finishedSinceCompact_ = true;
  ClearWait(s);
  if (s.root) {
    auto root = std::exchange(s.root, {});
    root.destroy();  // destroys nested frames held by the suspended chain
  }
}

void TaskScheduler::Resume(const std::shared_ptr<TaskState>& s) {
  // Cleared before the step, because the coroutine files its next wait while it runs and clearing
  // afterwards would wipe that one.
  ClearWait(*s);
  s->running = true;
  s->resume.resume();
  s->running = false;
  if (s->root.done()) {
    if (auto e = s->root.promise().exception) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        Log::Error(std::string("frame task ended by an exception: ") + ex.what());
      } catch (...) {
        Log::Error("frame task ended by an unknown exception");
      }
    }
    Finish(*s);
  } else if (s->stopRequested) {
    Finish(*s);
  }
}

// A running coroutine must not have its frame destroyed under it, so stopping it only leaves a
// request. It runs on to its next suspension, where Resume finishes it.
void TaskScheduler::Stop(const std::shared_ptr<TaskState>& s) {
  if (!s || s->done) return;
  if (s->running) {
    s->stopRequested = true;
    return;
  }
  Finish(*s);
}

void TaskScheduler::StopAllOf(const Component* owner) {
  // Indexing: stopping may destroy frames whose destructors start or stop tasks.
  for (size_t i = 0; i < tasks_.size(); ++i) {
    auto s = tasks_[i];
    if (s->owner == owner) Stop(s);
  }
}

void TaskScheduler::StopAll() {
  for (size_t i = 0; i < tasks_.size(); ++i) {
    auto s = tasks_[i];
    Stop(s);
  }
  tasks_.clear();
  // A reset engine counts frames from zero again.
  now_ = 0;
  frame_ = 0;
  endPass_ = 0;
  endOfFrameWaits_ = 0;
  finishedSinceCompact_ = false;
}

void TaskScheduler::Tick(double now, uint64_t frame) {
  now_ = now;
  frame_ = frame;
  const size_t n = tasks_.size();  // tasks started during this pass already ran their first step
  for (size_t i = 0; i < n; ++i) {
    TaskState* raw = tasks_[i].get();
    if (raw->done || raw->running) continue;
    bool ready = false;
    switch (raw->kind) {
      // The strict comparison makes the wait last into a later frame: one begun in frame 7 is
      // ready in frame 8 at the earliest. The same test below delays zero seconds and conditions
      // that already hold.
      case WaitKind::NextFrame: ready = raw->frame < frame; break;
      case WaitKind::Seconds: ready = raw->frame < frame && now >= raw->until; break;
      case WaitKind::Condition: ready = raw->frame < frame && raw->condition(); break;
      // Without a frame test, a waiter listed after the task it waits for can resume in the very
      // Tick that ended it. An expired state counts as ended.
      case WaitKind::Task: {
        auto o = raw->other.lock();
        ready = !o || o->done;
        break;
      }
      case WaitKind::Operation: ready = !raw->op || raw->op->IsDone(); break;
      case WaitKind::Worker: ready = raw->frame < frame && raw->op->IsDone(); break;
      case WaitKind::EndOfFrame:
      case WaitKind::None: break;
    }
    if (ready) {
      auto keep = tasks_[i];  // the vector may grow while the task runs
      Resume(keep);
    }
  }
  Compact();
}

void TaskScheduler::EndOfFrame(uint64_t frame) {
  frame_ = frame;
  // With endPass_ at 4, older waits carry at most 4 and pass is 4, so they resume. A task that
  // waits again meanwhile is stamped 5 and is left for the next call.
  const uint64_t pass = endPass_++;
  if (endOfFrameWaits_ == 0) {
    Compact();
    return;
  }
  const size_t n = tasks_.size();
  for (size_t i = 0; i < n; ++i) {
    TaskState* raw = tasks_[i].get();
    // A wait begun during this pass belongs to the next frame's end.
    if (raw->kind == WaitKind::EndOfFrame && raw->endPass <= pass && !raw->done && !raw->running) {
      auto keep = tasks_[i];
      Resume(keep);
    }
  }
  Compact();
}

size_t TaskScheduler::Count() const {
  return std::count_if(tasks_.begin(), tasks_.end(), [](const auto& s) { return !s->done; });
}

// Runs after the loops of a pass, since erasing inside them would shift the indices they count by.
void TaskScheduler::Compact() {
  if (!finishedSinceCompact_) return;
  finishedSinceCompact_ = false;
  std::erase_if(tasks_, [](const std::shared_ptr<TaskState>& s) { return s->done; });
}

}  // namespace ferry::platform
