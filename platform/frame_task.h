#pragma once
// Frame tasks: lazy, move-only C++20 coroutines that the engine resumes on the main thread.
//
// A task is started on an owner component (Component::StartCoroutine) and runs at once up to its
// first wait. It may then wait for the next frame, a number of seconds of frame time, the end of
// the current frame, a condition checked once per frame, another started task, a nested task
// (which may give back a value: FrameTaskOf<T>), an AsyncOperation, or a function run on the
// worker pool (platform/on_worker.h). It ends when it returns, when its handle stops it, or when
// its owner is destroyed; stopping destroys the whole chain of nested frames at once. An
// exception escaping a task is logged at error level and ends that task only.

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ferry/platform/async_operation.h"

namespace ferry::platform {

class Component;
struct TaskState;

// What the promise of every frame task holds, whatever the task gives back.
struct TaskPromiseBase {
  TaskState* root = nullptr;
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
};

// The suspended frame of a frame task of any result type: what an awaitable needs of it.
struct TaskFrame {
  template <class P>
    requires std::derived_from<P, TaskPromiseBase>
  TaskFrame(std::coroutine_handle<P> h) noexcept : handle(h), promise(&h.promise()) {}  // NOLINT: implicit
  std::coroutine_handle<> handle;
  TaskPromiseBase* promise;
};

struct TaskFinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(TaskFrame f) noexcept;
  void await_resume() noexcept {}
};

template <class T>
struct TaskPromiseResult : TaskPromiseBase {
  std::optional<T> value;
  template <class U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromiseResult<void> : TaskPromiseBase {
  void return_void() noexcept {}
};

// A frame task giving back a T to the task that awaits it (void: nothing). FrameTask is the one a
// component starts; FrameTaskOf<T> is only awaited, so its value always has a taker.
template <class T>
class [[nodiscard]] BasicFrameTask {
  static_assert(!std::is_reference_v<T>, "a frame task gives back a value");

 public:
  struct promise_type : TaskPromiseResult<T> {
    BasicFrameTask get_return_object() { return BasicFrameTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    TaskFinalAwaiter final_suspend() noexcept { return {}; }
  };
  using Handle = std::coroutine_handle<promise_type>;

  BasicFrameTask() = default;
  BasicFrameTask(BasicFrameTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  BasicFrameTask& operator=(BasicFrameTask&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  BasicFrameTask(const BasicFrameTask&) = delete;
  BasicFrameTask& operator=(const BasicFrameTask&) = delete;
  ~BasicFrameTask() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

  // Nested wait: runs the inner task inside this one; its value is the await's, its exception is
  // rethrown here.
  struct NestedAwaiter {
    Handle inner;
    bool await_ready() noexcept { return !inner || inner.done(); }
    std::coroutine_handle<> await_suspend(TaskFrame outer) noexcept {
      inner.promise().root = outer.promise->root;
      inner.promise().continuation = outer.handle;
      return inner;
    }
    T await_resume() {
      if constexpr (std::is_void_v<T>) {
        if (inner && inner.promise().exception) std::rethrow_exception(inner.promise().exception);
      } else {
        if (!inner) throw std::logic_error("awaited an empty frame task");
        if (inner.promise().exception) std::rethrow_exception(inner.promise().exception);
        return std::move(*inner.promise().value);
      }
    }
  };
  NestedAwaiter operator co_await() & noexcept { return {handle_}; }
  NestedAwaiter operator co_await() && noexcept { return {handle_}; }

 private:
  explicit BasicFrameTask(Handle h) : handle_(h) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

using FrameTask = BasicFrameTask<void>;
template <class T>
using FrameTaskOf = BasicFrameTask<T>;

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
  void await_suspend(TaskFrame h) const noexcept;
  void await_resume() const noexcept {}
};

struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(TaskFrame h) const noexcept;
  void await_resume() const noexcept {}
};

struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(TaskFrame h) const noexcept;
  void await_resume() const noexcept {}
};

// Resumes on the first frame check where `condition` holds (at once if it already holds).
struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const { return condition(); }
  void await_suspend(TaskFrame h);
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
  void await_suspend(TaskFrame h) const noexcept;
  void await_resume() const noexcept {}
};
inline WaitForTask operator co_await(const TaskHandle& h) { return WaitForTask{h}; }

struct WaitForOperation {
  std::shared_ptr<AsyncOperation> op;
  explicit WaitForOperation(std::shared_ptr<AsyncOperation> o) : op(std::move(o)) {}
  bool await_ready() const { return !op || op->IsDone(); }
  void await_suspend(TaskFrame h) noexcept;
  void await_resume() const noexcept {}
};

template <class T>
  requires std::derived_from<T, AsyncOperation>
WaitForOperation operator co_await(const std::shared_ptr<T>& op) {
  return WaitForOperation{op};
}

}  // namespace ferry::platform
