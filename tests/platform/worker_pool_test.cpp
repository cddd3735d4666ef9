#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/log.h"

namespace ferry::platform {
namespace {

TEST(WorkerPoolTest, RunsEveryJobOffTheCallingThreadAcrossItsThreads) {
  std::atomic<int> done{0};
  std::mutex m;
  std::set<std::thread::id> ids;
  {
    WorkerPool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(pool.Submit([&] {
        {
          std::lock_guard lock(m);
          ids.insert(std::this_thread::get_id());
        }
        ++done;
      }));
    }
  }  // the destructor runs what is queued, then joins
  EXPECT_EQ(done.load(), 300);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(ids.size(), 3u);
}

TEST(WorkerPoolTest, AThrowingJobIsLoggedAndTheThreadGoesOn) {
  LogCapture log;
  std::atomic<int> done{0};
  WorkerPool pool(2);
  pool.Submit([] { throw std::runtime_error("boom"); });
  pool.Submit([] { throw 42; });
  for (int i = 0; i < 10; ++i) pool.Submit([&] { ++done; });
  pool.Shutdown();
  EXPECT_EQ(done.load(), 10);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "worker job threw: boom"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "worker job threw an unknown exception"));
}

TEST(WorkerPoolTest, RefusesJobsAfterShutdown) {
  WorkerPool pool(2);
  pool.Shutdown();
  EXPECT_FALSE(pool.Submit([] {}));
  pool.Shutdown();  // twice is harmless
}

TEST(WorkerPoolTest, DefaultSizeIsAtLeastTwoAndTheSharedPoolRuns) {
  EXPECT_GE(WorkerPool::DefaultSize(), 2u);
  EXPECT_GE(WorkerPool(0).size(), 2u);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(Workers().Submit([&] { ran = true; }));
  for (int i = 0; i < 5000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace ferry::platform
