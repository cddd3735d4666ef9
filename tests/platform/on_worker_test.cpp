#include "ferry/platform/on_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "ferry/platform/engine.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/worker_pool.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/idle_workers.h"

namespace ferry::platform {
namespace {

class Owner : public Component {};

// Starts its task in its first Update and lets the work end there: the wait is then over when the
// same frame's tasks resume.
class StartsInUpdate : public Component {
 public:
  std::function<FrameTask()> make;
  void Update() override {
    if (!make) return;
    StartCoroutine(std::exchange(make, nullptr)());
    test::WaitForIdle(Workers());
  }
};

class OnWorkerTest : public test::EngineTest {
 protected:
  Owner* MakeOwner() { return GameObject::Create("owner")->AddComponent<Owner>(); }
};

struct Seen {
  bool resumed = false;
  bool onMainThread = false;
  uint64_t began = 0;
  uint64_t resumedIn = 0;
  std::string text;
};

std::string Describe(const Result<int>& r) { return r ? std::to_string(*r) : r.error().ToString(); }
std::string Describe(const Result<std::unique_ptr<int>>& r) { return r ? std::to_string(**r) : r.error().ToString(); }
std::string Describe(const Result<std::string>& r) { return r ? *r : r.error().ToString(); }
std::string Describe(const Result<void>& r) { return r ? "done" : r.error().ToString(); }

template <class F>
FrameTask AwaitsWorker(F fn, Seen& seen) {
  seen.began = Engine::Get().frameCount();
  auto result = co_await OnWorker(std::move(fn));
  seen.resumed = true;
  seen.resumedIn = Engine::Get().frameCount();
  seen.onMainThread = Engine::Get().IsMainThread();
  seen.text = Describe(result);
}

// Tests that whatever fn gives (a value, a move-only one, nothing, a result of its own, an
// exception) comes back as a result on the main thread, in a later frame than the wait began in,
// also when the work is done before the frame's tasks resume.
TEST_F(OnWorkerTest, TheResultComesBackOnTheMainThreadInALaterFrame) {
  const struct {
    const char* name;
    std::function<FrameTask(Seen&)> start;
    const char* expected;
  } cases[] = {
      {"a value", [](Seen& s) { return AwaitsWorker([] { return 7; }, s); }, "7"},
      {"a move-only value", [](Seen& s) { return AwaitsWorker([] { return std::make_unique<int>(8); }, s); }, "8"},
      {"nothing", [](Seen& s) { return AwaitsWorker([] {}, s); }, "done"},
      {"a result", [](Seen& s) { return AwaitsWorker([] { return Result<std::string>("parsed"); }, s); }, "parsed"},
      {"a failed result, as it is",
       [](Seen& s) {
         return AwaitsWorker([] { return Result<std::string>(Error{ErrorCategory::File, 2, 13, "denied"}); }, s);
       },
       "file 2: denied (raw 13)"},
      {"a std::exception",
       [](Seen& s) { return AwaitsWorker([]() -> int { throw std::runtime_error("boom"); }, s); },
       "exception 1: boom"},
      {"another exception", [](Seen& s) { return AwaitsWorker([]() -> std::string { throw 3; }, s); },
       "exception 2: an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    for (bool fromUpdate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromUpdate ? ", started in an Update" : ", started between frames"));
      Seen seen;
      if (fromUpdate) {
        GameObject::Create("starter")->AddComponent<StartsInUpdate>()->make = [&] { return c.start(seen); };
      } else {
        MakeOwner()->StartCoroutine(c.start(seen));
      }
      ASSERT_TRUE(RunUntil([&] { return seen.resumed; }));
      EXPECT_TRUE(seen.onMainThread);
      EXPECT_GT(seen.resumedIn, seen.began);
      EXPECT_EQ(seen.text, c.expected);
    }
  }
  EXPECT_FALSE(log.Contains(LogLevel::Error, "frame task ended"));
}

// A function that waits until the test lets it go, then reads the task's local.
struct Gate {
  void Enter() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  size_t entered = 0;
  bool open = false;
  bool ended = false;
  std::weak_ptr<size_t> result;
};

FrameTask ReadsItsLocal(Gate& gate, bool& resumed) {
  const std::string text(4096, 'x');  // on the heap: a frame gone too early is a use after free
  auto result = co_await OnWorker([&] {
    gate.Enter();
    auto size = std::make_shared<size_t>(text.size());
    std::lock_guard lock(gate.mutex);
    gate.result = size;
    gate.ended = true;
    return size;
  });
  resumed = true;
}

FrameTask OpensAtTheEndOfTheFrame(Gate& gate, std::thread& opener) {
  co_await WaitForEndOfFrame();
  opener = std::thread([&gate] { gate.Open(); });
}

// Holds every thread of the pool, so that a job submitted meanwhile has not begun.
struct PoolHeld {
  PoolHeld() {
    const size_t n = Workers().size();
    for (size_t i = 0; i < n; ++i) Workers().Submit([gate = gate] { gate->Enter(); });
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->entered >= n; });
  }
  ~PoolHeld() { gate->Open(); }
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();  // the jobs leave after this is gone
};

// Tests that an owner destroyed while its task waits stops the task: a function not yet begun
// never runs; one that runs has ended when the frame that stopped the task ends, so the frame it
// reads was still there; its result is let go (ASan reports a leak or a use after free otherwise).
TEST_F(OnWorkerTest, AnOwnerDestroyedMidWaitStopsTheTaskAndTheResultIsDropped) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "while the function runs" : "before the function began");
    Gate gate;
    bool resumed = false;
    auto held = running ? nullptr : std::make_unique<PoolHeld>();
    Owner* owner = MakeOwner();
    TaskHandle h = owner->StartCoroutine(ReadsItsLocal(gate, resumed));
    std::thread opener;
    if (running) {
      ASSERT_TRUE(RunUntil([&] {
        std::lock_guard lock(gate.mutex);
        return gate.entered > 0;
      }));
      // Let go once the frame's tasks have run, so that the task cannot resume first; the function
      // may then end before the owner goes or while it goes.
      MakeOwner()->StartCoroutine(OpensAtTheEndOfTheFrame(gate, opener));
    }
    Destroy(owner->gameObject());
    Step();
    EXPECT_FALSE(h.Running());
    {
      std::lock_guard lock(gate.mutex);
      EXPECT_EQ(gate.ended, running);
    }
    if (opener.joinable()) opener.join();
    held.reset();
    gate.Open();
    test::WaitForIdle(Workers());
    StepFrames(2);
    EXPECT_FALSE(resumed);
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.entered > 0, running);
    EXPECT_TRUE(gate.result.expired());
  }
}

// Tests that the end of the work wakes the loop: at one frame a second, ten waits one after
// another would take ten seconds of the loop's clock if each slept out its frame.
TEST_F(OnWorkerTest, TheEndOfTheWorkWakesTheLoop) {
  engine().SetTargetFrameRate(1);
  auto done = std::make_shared<int>(0);
  auto task = [](std::shared_ptr<int> count) -> FrameTask {
    for (int i = 0; i < 10; ++i) {
      Result<int> next = co_await OnWorker([&] { return *count + 1; });
      *count = *next;
    }
    Engine::Get().Quit(0);
  };
  engine().Tasks().Start(task(done), nullptr);
  EXPECT_EQ(engine().Run(), 0);
  EXPECT_EQ(*done, 10);
  EXPECT_LT(engine().time(), 5.0) << "the loop slept out its frames";
}

}  // namespace
}  // namespace ferry::platform
