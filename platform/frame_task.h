#pragma once
// Frame tasks: lazy, move-only C++20 coroutines that the engine resumes on the main thread.
//
// A task is started on an owner component (Component::StartCoroutine) and runs at once up to its
// first wait. It may then wait for the next frame, a number of seconds of frame time, the end of
// the current frame, a condition checked once per frame, another started task, a nested task, or
// an AsyncOperation. It ends when it returns, when its handle stops it, or when its owner is
// destroyed; stopping destroys the whole chain of nested frames at once. An exception escaping a
// task is logged at error level and ends that task only.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "ferry/platform/async_operation.h"

namespace ferry::platform {

class Component;
struct TaskState;

class [[nodiscard]] FrameTask {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    TaskState* root = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    FrameTask get_return_object() { return FrameTask(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };

  FrameTask() = default;
  FrameTask(FrameTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  FrameTask& operator=(FrameTask&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  FrameTask(const FrameTask&) = delete;
  FrameTask& operator=(const FrameTask&) = delete;
  ~FrameTask() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

  // Nested wait: runs the inner task inside this one; its exception is rethrown here.
  struct NestedAwaiter {
    Handle inner;
    bool await_ready() noexcept { return !inner || inner.done(); }
    std::coroutine_handle<> await_suspend(Handle outer) noexcept {
      inner.promise().root = outer.promise().root;
      inner.promise().continuation = outer;
      return inner;
    }
    void await_resume() {
      if (inner && inner.promise().exception) std::rethrow_exception(inner.promise().exception);
    }
  };
  NestedAwaiter operator co_await() & noexcept { return {handle_}; }
  NestedAwaiter operator co_await() && noexcept { return {handle_}; }

 private:
  explicit FrameTask(Handle h) : handle_(h) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Handle to a started task. Copyable; observing only (the engine owns the task).
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::weak_ptr<TaskState> s) : state_(std::move(s)) {}
  bool Running() const;
  // Ends the task where it waits. Safe to call from inside the task itself: it then ends at its
  // next wait. Stopping an ended task does nothing.
  void Stop() const;
  const std::weak_ptr<TaskState>& state() const { return state_; }

 private:
  std::weak_ptr<TaskState> state_;
};

// ---- Awaitables (use only inside a FrameTask) ----
//
// An awaitable that holds something has a constructor: g++ 12 copies an aggregate or a lambda
// made inside a co_await expression into the coroutine frame bit for bit and destroys both
// copies, so the one that owns a resource is released twice or never. For the same reason a
// lambda given to WaitUntil or WaitWhile that captures by value is named in a statement of its
// own (`auto ready = [p] {...}; co_await WaitUntil(std::move(ready));`); one that captures only
// by reference or `this` is safe inline.

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Resumes on the first frame check where `condition` holds (at once if it already holds).
struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const { return condition(); }
  void await_suspend(FrameTask::Handle h);
  void await_resume() const noexcept {}
};

struct WaitWhile : WaitUntil {
  explicit WaitWhile(std::function<bool()> c)
      : WaitUntil([c = std::move(c)] { return !c(); }) {}
};

struct WaitForTask {
  TaskHandle other;
  explicit WaitForTask(TaskHandle h) : other(std::move(h)) {}
  bool await_ready() const noexcept { return !other.Running(); }
  void await_suspend(FrameTask::Handle h) const noexcept;
  void await_resume() const noexcept {}
};
inline WaitForTask operator co_await(const TaskHandle& h) { return WaitForTask{h}; }

struct WaitForOperation {
  std::shared_ptr<AsyncOperation> op;
  explicit WaitForOperation(std::shared_ptr<AsyncOperation> o) : op(std::move(o)) {}
  bool await_ready() const { return !op || op->IsDone(); }
  void await_suspend(FrameTask::Handle h) noexcept;
  void await_resume() const noexcept {}
};

template <class T>
  requires std::derived_from<T, AsyncOperation>
WaitForOperation operator co_await(const std::shared_ptr<T>& op) {
  return WaitForOperation{op};
}

}  // namespace ferry::platform
