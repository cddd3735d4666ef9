#include "ferry/platform/worker_done.h"

#include <gtest/gtest.h>

#include <memory>

#include "ferry/platform/engine.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/worker_pool.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class WorkerDoneTest : public test::EngineTest {};

// Work that a worker finishes wakes the loop: a task awaiting it does not sleep out the rest of a
// frame. At one frame a second, ten such waits one after another would take ten seconds of the
// loop's clock otherwise.
TEST_F(WorkerDoneTest, FinishingWakesTheLoopForTheAwaitingTask) {
  engine().SetTargetFrameRate(1);
  auto done = std::make_shared<int>(0);
  auto task = [](std::shared_ptr<int> count) -> FrameTask {
    for (int i = 0; i < 10; ++i) {
      auto op = std::make_shared<WorkerDone>();
      if (!Workers().Submit([op] { op->Finish(); })) op->Finish();
      std::shared_ptr<AsyncOperation> awaited = op;
      co_await awaited;
      ++*count;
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
