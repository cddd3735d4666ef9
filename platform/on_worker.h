#pragma once
// A function run on the worker pool, awaited by a frame task:
//
//   Result<ParsedCopy> copy = co_await OnWorker([&] { return ParseCopy(text); });
//
// fn runs on the process-wide pool (platform/worker_pool.h); the task resumes on the main thread,
// always in a later frame than the one it began waiting in, with fn's result as a Result: one fn
// returns is given as it is, any other value (or none) is wrapped in one, and an exception fn
// throws becomes the error (category Exception), so that none reaches the task. The end of fn
// wakes the frame loop, so the task does not wait out the rest of a frame's sleep.
//
// fn may use the task's locals and arguments by reference. A task stopped while it waits (its
// handle stopped, its owner destroyed) lets go as follows: a fn not yet begun never runs and is
// dropped on the main thread; a fn that is running is waited for before the task's frame goes, so
// stopping blocks the main thread for the rest of that one call (keep fn to one bounded piece of
// work). Its result is then dropped by whichever thread lets go of it last.
//
// A lambda that captures by value is named in a statement of its own before the co_await, as for
// WaitUntil (see platform/frame_task.h); one that captures only by reference is safe inline.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "ferry/platform/async_operation.h"
#include "ferry/platform/error.h"
#include "ferry/platform/frame_task.h"

namespace ferry::platform {

// What OnWorker gives for a function returning R.
template <class R>
struct WorkerResult {
  using type = Result<R>;
};
template <class T>
struct WorkerResult<Result<T, Error>> {
  using type = Result<T, Error>;
};

// Shared by the waiting task and the worker job that runs its function.
class WorkerCall : public AsyncOperation {
 public:
  bool IsDone() const override { return done_.load(std::memory_order_acquire); }

  // Main thread: submits the call to the pool (runs it here when the pool is shutting down) and
  // makes the task whose innermost frame is h wait for it.
  static void Start(TaskFrame h, std::shared_ptr<WorkerCall> call);
  // Any thread, in a catch block: the exception in flight as an error.
  static Error CaughtException();

 protected:
  // Worker. False when the task has gone before the call began: the function never runs.
  bool Begin();
  // Worker, once the result is in place and the function is gone.
  void End();
  // Main thread, when the task lets go of the call: true when the function had not begun (it
  // never will); otherwise returns once it has ended.
  bool Abandon();

 private:
  virtual void Run() = 0;

  enum class Stage : uint8_t { Queued, Running, Ended, Abandoned };
  std::mutex mutex_;
  std::condition_variable ended_;
  Stage stage_ = Stage::Queued;
  std::atomic<bool> done_{false};
};

template <class F>
class WorkerCallOf final : public WorkerCall {
  using Returned = std::invoke_result_t<F&>;

 public:
  using Value = typename WorkerResult<Returned>::type;

  explicit WorkerCallOf(F fn) : fn_(std::move(fn)) {}
  Value Take() { return std::move(*value_); }
  void Leave() {
    if (Abandon()) fn_.reset();
  }

 private:
  void Run() override {
    if (!Begin()) return;
    value_.emplace(Call());
    fn_.reset();  // what fn holds goes before the task can resume
    End();
  }
  Value Call() noexcept {
    try {
      if constexpr (std::is_void_v<Returned>) {
        (*fn_)();
        return Value();
      } else {
        return Value((*fn_)());
      }
    } catch (...) {
      return Value(CaughtException());
    }
  }

  std::optional<F> fn_;
  std::optional<Value> value_;
};

// The awaitable OnWorker makes. It owns the call, so it has a constructor (see frame_task.h).
template <class F>
class [[nodiscard]] WorkerWait {
 public:
  explicit WorkerWait(F fn) : call_(std::make_shared<WorkerCallOf<F>>(std::move(fn))) {}
  WorkerWait(WorkerWait&& other) noexcept = default;
  WorkerWait& operator=(WorkerWait&&) = delete;
  WorkerWait(const WorkerWait&) = delete;
  WorkerWait& operator=(const WorkerWait&) = delete;
  ~WorkerWait() {
    if (call_) call_->Leave();
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(TaskFrame h) { WorkerCall::Start(h, call_); }
  typename WorkerCallOf<F>::Value await_resume() { return call_->Take(); }

 private:
  std::shared_ptr<WorkerCallOf<F>> call_;
};

template <class F>
  requires std::is_invocable_v<std::decay_t<F>&>
WorkerWait<std::decay_t<F>> OnWorker(F&& fn) {
  return WorkerWait<std::decay_t<F>>(std::forward<F>(fn));
}

}  // namespace ferry::platform
