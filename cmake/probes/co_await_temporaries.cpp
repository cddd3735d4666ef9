// Exits 0 when an aggregate made inside a co_await expression is destroyed as often as it is made,
// both when the coroutine resumes past the await and when it is destroyed while suspended there.
#include <coroutine>

namespace {

int alive = 0;

struct Counted {
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  ~Counted() { --alive; }
};

struct Task {
  struct promise_type {
    Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  std::coroutine_handle<promise_type> handle;
};

struct Awaitable {
  Counted held;
  bool await_ready() { return false; }
  void await_suspend(std::coroutine_handle<>) {}
  void await_resume() {}
};

Task AwaitsAggregate() { co_await Awaitable{}; }

Task AwaitsLambda() {
  co_await [c = Counted()] { return Awaitable{}; }();
}

bool Balanced(Task (*make)(), bool resumeToEnd) {
  alive = 0;
  Task t = make();
  t.handle.resume();
  if (resumeToEnd) t.handle.resume();
  t.handle.destroy();
  return alive == 0;
}

}  // namespace

int main() {
  for (int toEnd = 0; toEnd < 2; ++toEnd) {
    if (!Balanced(AwaitsAggregate, toEnd) || !Balanced(AwaitsLambda, toEnd)) return 1;
  }
  return 0;
}
