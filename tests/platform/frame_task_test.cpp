/*
 * Steps a test engine's frames by hand and checks when coroutine tasks started on a component
 * resume, end, pass on values or exceptions, and let go of what they hold. The coroutines above
 * the tests are probes: they report through a Trace, a counter or a flag that the test body owns
 * and they only refer to. A task runs up to its first wait inside StartCoroutine, and after that
 * only while frames are stepped, so the step counts in each test follow from the waits in its
 * probe.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/frame_task.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class Owner : public Component {};

class FrameTaskTest : public test::EngineTest {
 protected:
  Owner* MakeOwner() { return GameObject::Create("owner")->AddComponent<Owner>(); }
};

// One list shared by reference between tasks, so the order of its entries shows how their steps
// interleave.
struct Trace {
  std::vector<std::string> events;
};

// Tracks destruction of a coroutine's locals.
struct Canary {
  // The counter is borrowed and must outlive the coroutine frame that holds the canary.
  explicit Canary(int* c) : count(c) {}
  // Runs both when the body ends and when a suspended coroutine is destroyed, so the count shows a
  // frame is really gone.
  ~Canary() { ++*count; }
  int* count;
};

FrameTask WaitSeconds(Trace& t, double s) {
  t.events.push_back("wait");
  co_await WaitForSeconds(s);
  t.events.push_back("done");
}

TEST_F(FrameTaskTest, StartsAtOnceAndResumesAfterTheWaitOnTheFakeClock) {
  Trace t;
  auto h = MakeOwner()->StartCoroutine(WaitSeconds(t, 4.5));
  EXPECT_EQ(t.events, (std::vector<std::string>{"wait"}));
  // The fake clock moves 1/60 s a frame. Frame 270 would land exactly on 4.5 s, where rounding
  // could decide, so the test looks at 269 (about 4.48 s) and 271 (about 4.52 s).
  StepFrames(269);  // 269 / 60 < 4.5
  EXPECT_TRUE(h.Running());
  StepFrames(2);
  EXPECT_FALSE(h.Running());
  EXPECT_EQ(t.events.back(), "done");
}

// Counts after the wait, so n is the number of resumes and the first run inside StartCoroutine
// adds nothing.
FrameTask CountFrames(int& n, int limit) {
  while (n < limit) {
    co_await NextFrame();
    ++n;
  }
}

TEST_F(FrameTaskTest, NextFrameResumesOncePerFrame) {
  int n = 0;
  // The limit of 100 lies well above the ten frames stepped, so the task cannot end early and hide
  // a missing resume.
  MakeOwner()->StartCoroutine(CountFrames(n, 100));
  StepFrames(10);
  EXPECT_EQ(n, 10);
}

// Each level waits one frame before it starts the next, so depth 2 needs three frames to reach the
// bottom. The "out" entries then come innermost first, since a parent goes on only after its child
// has ended.
FrameTask Inner(Trace& t, int depth) {
  t.events.push_back("in" + std::to_string(depth));
  co_await NextFrame();
  if (depth > 0) co_await Inner(t, depth - 1);
  t.events.push_back("out" + std::to_string(depth));
}

TEST_F(FrameTaskTest, NestedTasksRunInsideTheirParent) {
  Trace t;
  auto h = MakeOwner()->StartCoroutine(Inner(t, 2));
  StepFrames(5);
  EXPECT_FALSE(h.Running());
  EXPECT_EQ(t.events, (std::vector<std::string>{"in2", "in1", "in0", "out0", "out1", "out2"}));
}

// With inner set, the nested task's exception leaves through the co_await, so the throw below it
// is reached only in the inner call.
FrameTask Throws(bool inner) {
  co_await NextFrame();
  if (inner) co_await Throws(false);
  throw std::runtime_error("boom");
}

FrameTask CatchesInner(Trace& t) {
  try {
    co_await Throws(false);
  } catch (const std::runtime_error& e) {
    t.events.push_back(e.what());
  }
}

TEST_F(FrameTaskTest, ExceptionEndsOnlyThatTaskAndIsLogged) {
  int n = 0;
  Owner* owner = MakeOwner();
  auto bad = owner->StartCoroutine(Throws(true));
  // Started after the failing task, so it also shows that the failure does not keep later tasks
  // from running in the same and following frames.
  auto good = owner->StartCoroutine(CountFrames(n, 5));
  StepFrames(6);
  EXPECT_FALSE(bad.Running());
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));

  Trace t;
  owner->StartCoroutine(CatchesInner(t));
  StepFrames(2);
  EXPECT_EQ(t.events, (std::vector<std::string>{"boom"}));
}

FrameTaskOf<int> Doubled(int n) {
  co_await NextFrame();
  co_return 2 * n;
}

// A move-only result, so it compiles only if the value is moved, not copied, out of the task. It
// also passes a value through two levels: 21 becomes 42.
FrameTaskOf<std::unique_ptr<int>> Boxed(int n) { co_return std::make_unique<int>(co_await Doubled(n)); }

FrameTaskOf<std::string> FailsAfterAFrame() {
  co_await NextFrame();
  throw std::runtime_error("no value");
}

FrameTask TakesValues(Trace& t) {
  std::unique_ptr<int> boxed = co_await Boxed(21);
  t.events.push_back(std::to_string(*boxed));
  // Awaits a task held in a variable, where the line above awaits a temporary.
  FrameTaskOf<int> named = Doubled(5);
  t.events.push_back(std::to_string(co_await named));
  try {
    t.events.push_back(co_await FailsAfterAFrame());
  } catch (const std::runtime_error& e) {
    t.events.push_back(e.what());
  }
}

TEST_F(FrameTaskTest, AValueTaskGivesItsValueOrItsExceptionToTheTaskAwaitingIt) {
  Trace t;
  auto h = MakeOwner()->StartCoroutine(TakesValues(t));
  // The three awaited tasks wait one frame each; the fourth step is slack.
  StepFrames(4);
  EXPECT_FALSE(h.Running());
  EXPECT_EQ(t.events, (std::vector<std::string>{"42", "10", "no value"}));
}

// A nested call puts a second canary in the chain, so destroying the whole chain adds 2 and
// destroying only one frame adds 1.
FrameTask HoldsCanary(int* destroyed, bool nested) {
  Canary c(destroyed);
  if (nested) co_await HoldsCanary(destroyed, false);
  co_await WaitForSeconds(1000);
}

TEST_F(FrameTaskTest, StoppingMidWaitDestroysTheWholeChain) {
  int destroyed = 0;
  Owner* owner = MakeOwner();
  auto byHandle = owner->StartCoroutine(HoldsCanary(&destroyed, true));
  Step();
  byHandle.Stop();
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(byHandle.Running());

  owner->StartCoroutine(HoldsCanary(&destroyed, true));
  Destroy(owner->gameObject());
  EXPECT_EQ(destroyed, 2);  // destruction takes effect at the end of the frame
  Step();
  // Two from the chain stopped by its handle and two from the chain whose owner was destroyed.
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(engine().Tasks().Count(), 0u);
}

// Takes a pointer to the handle because the handle is assigned only once StartCoroutine returns,
// after the first run. The wait before Stop makes sure it is filled in by then.
FrameTask StopsItself(TaskHandle* self, int& after) {
  co_await NextFrame();
  self->Stop();
  co_await NextFrame();
  ++after;
}

TEST_F(FrameTaskTest, TaskStoppingItselfEndsAtItsNextWait) {
  int after = 0;
  TaskHandle h;
  h = MakeOwner()->StartCoroutine(StopsItself(&h, after));
  StepFrames(3);
  EXPECT_FALSE(h.Running());
  EXPECT_EQ(after, 0);
}

FrameTask WaitsForOther(TaskHandle other, Trace& t) {
  co_await other;
  t.events.push_back("other ended");
}


TEST_F(FrameTaskTest, WaitForTaskConditionAndOperation) {
  Trace t;
  bool flag = false;
  Owner* owner = MakeOwner();
  auto waiting = owner->StartCoroutine(WaitSeconds(t, 1));
  owner->StartCoroutine(WaitsForOther(waiting, t));
  // The lambda captures nothing and gets its state as parameters: the closure dies at the end of
  // this statement, while parameters live in the coroutine's frame.
  auto cond = owner->StartCoroutine([](bool& f, Trace& tr) -> FrameTask {
    co_await WaitUntil([&] { return f; });
    tr.events.push_back("cond");
  }(flag, t));
  StepFrames(30);
  EXPECT_TRUE(cond.Running());
  flag = true;
  StepFrames(1);
  EXPECT_FALSE(cond.Running());
  // 30 + 1 + 31 = 62 frames, just past the 60 that make up the one-second wait.
  StepFrames(31);
  EXPECT_EQ(t.events, (std::vector<std::string>{"wait", "cond", "done", "other ended"}));

  struct Op : AsyncOperation {
    bool done = false;
    bool IsDone() const override { return done; }
  };
  auto op = std::make_shared<Op>();
  bool resumed = false;
  owner->StartCoroutine([](std::shared_ptr<Op> o, bool& r) -> FrameTask {
    co_await o;
    r = true;
  }(op, resumed));
  StepFrames(3);
  EXPECT_FALSE(resumed);
  op->done = true;
  Step();
  EXPECT_TRUE(resumed);
}

TEST_F(FrameTaskTest, EndOfFrameWaitIsForTheCurrentFrameThenTheNext) {
  Trace t;
  std::vector<uint64_t> frames;
  MakeOwner()->StartCoroutine([](std::vector<uint64_t>& f) -> FrameTask {
    for (int i = 0; i < 2; ++i) {
      co_await WaitForEndOfFrame();
      f.push_back(Engine::Get().frameCount());
    }
  }(frames));
  StepFrames(3);
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2}));
}


FrameTask EndOfFrameLoop(int& n) {
  for (;;) {
    co_await WaitForEndOfFrame();
    ++n;
  }
}

TEST_F(FrameTaskTest, EndOfFrameWaitersOutliveStoppedAndDestroyedOnes) {
  int stopped = 0, destroyed = 0, kept = 0;
  Owner* doomed = MakeOwner();
  TaskHandle a = MakeOwner()->StartCoroutine(EndOfFrameLoop(stopped));
  doomed->StartCoroutine(EndOfFrameLoop(destroyed));
  Step();
  // Stopped between frames, so its count stays at the 1 it reached in the first step.
  a.Stop();
  Destroy(doomed->gameObject());
  Step();
  EXPECT_EQ(engine().Tasks().Count(), 0u);
  MakeOwner()->StartCoroutine(EndOfFrameLoop(kept));
  StepFrames(3);
  EXPECT_EQ(stopped, 1);
  // Destruction takes effect at the end of the frame, so the test accepts either outcome for the
  // wait in that frame: a count of 1 or 2.
  EXPECT_LE(destroyed, 2);
  EXPECT_EQ(kept, 3);
}

struct PendingOp : AsyncOperation {
  bool done = false;
  bool IsDone() const override { return done; }
};

FrameTask WaitsThenParks(std::shared_ptr<int> value, std::shared_ptr<PendingOp> op) {
  // Parameters live as long as the coroutine, so the pointer is moved out of them; otherwise the
  // frame itself would keep the object alive after the wait.
  auto ready = [v = std::exchange(value, nullptr)] { return *v > 0; };
  co_await WaitUntil(std::move(ready));
  co_await WaitForOperation{std::exchange(op, nullptr)};
  // Keeps the coroutine alive, so an expired pointer can only come from the ended wait and not
  // from the frame's destruction.
  co_await WaitForSeconds(1000);
}

TEST_F(FrameTaskTest, AnEndedWaitReleasesItsConditionAndOperation) {
  auto value = std::make_shared<int>(0);
  auto op = std::make_shared<PendingOp>();
  std::weak_ptr<int> watchValue = value;
  std::weak_ptr<PendingOp> watchOp = op;
  // The test gives its owning pointers away, so these raw ones are valid only while the task still
  // waits on the objects.
  int* raw = value.get();
  PendingOp* rawOp = op.get();
  TaskHandle h = MakeOwner()->StartCoroutine(WaitsThenParks(std::move(value), std::move(op)));
  StepFrames(2);
  EXPECT_FALSE(watchValue.expired());
  *raw = 1;
  Step();
  EXPECT_TRUE(watchValue.expired());
  rawOp->done = true;
  Step();
  EXPECT_TRUE(watchOp.expired());
  EXPECT_TRUE(h.Running());
}

// Each awaitable is made inside the co_await expression and is the only holder of the operation:
// whether the wait ends or the owner goes while it waits, the operation is released, once. The
// test keeps no pointer to it, so one that is never released is also a leak.
struct CountedOp : AsyncOperation {
  CountedOp(const bool* d, int* r) : done(d), released(r) {}
  // Counts rather than sets a flag, so a second release would show as 2.
  ~CountedOp() override { ++*released; }
  bool IsDone() const override { return *done; }
  const bool* done;
  int* released;
};

enum class MadeAs { Braced, OperationAwaited, NamedCondition, NestedTaskArgument, NestedValueTaskArgument };

FrameTaskOf<int> HoldsInAValueTask(std::shared_ptr<CountedOp> op) {
  co_await WaitForOperation{std::exchange(op, nullptr)};
  co_return 1;
}

FrameTask HoldsWhileWaiting(MadeAs made, std::shared_ptr<CountedOp> op) {
  switch (made) {
    case MadeAs::Braced: co_await WaitForOperation{std::exchange(op, nullptr)}; break;
    case MadeAs::OperationAwaited: co_await std::exchange(op, nullptr); break;
    case MadeAs::NamedCondition: {
      auto done = [o = std::exchange(op, nullptr)] { return o->IsDone(); };
      co_await WaitUntil(std::move(done));
      break;
    }
    // The nested call parks in its own long wait, so the outer task stays suspended here and never
    // reaches the one below.
    case MadeAs::NestedTaskArgument: co_await HoldsWhileWaiting(MadeAs::Braced, std::exchange(op, nullptr)); break;
    case MadeAs::NestedValueTaskArgument: co_await HoldsInAValueTask(std::exchange(op, nullptr)); break;
  }
  co_await WaitForSeconds(1000);
}

TEST_F(FrameTaskTest, AnAwaitableMadeInTheAwaitReleasesWhatItHoldsOnce) {
  const struct {
    const char* name;
    MadeAs made;
  } cases[] = {
      {"braced awaitable", MadeAs::Braced},
      {"operation awaited itself", MadeAs::OperationAwaited},
      {"condition named first", MadeAs::NamedCondition},
      {"nested task given the operation", MadeAs::NestedTaskArgument},
      {"nested value task given the operation", MadeAs::NestedValueTaskArgument},
  };
  for (const auto& c : cases) {
    for (bool ownerGoes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ownerGoes ? ", owner destroyed while waiting" : ", wait ends"));
      bool done = false;
      int released = 0;
      Owner* owner = MakeOwner();
      TaskHandle h = owner->StartCoroutine(HoldsWhileWaiting(c.made, std::make_shared<CountedOp>(&done, &released)));
      StepFrames(2);
      ASSERT_EQ(released, 0);
      if (ownerGoes) {
        Destroy(owner->gameObject());
      } else {
        done = true;
      }
      StepFrames(2);
      EXPECT_EQ(released, 1);
      // After a normal end of the wait the task is parked and still running; with its owner
      // destroyed it has ended.
      EXPECT_EQ(h.Running(), !ownerGoes);
      // Destroys the parked frame as well, to show that tearing it down does not release the
      // operation a second time.
      h.Stop();
      Step();
      EXPECT_EQ(released, 1);
    }
  }
}

}  // namespace
}  // namespace ferry::platform
