#include "ferry/platform/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ferry/platform/log.h"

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

TEST(WorkerPoolTest, DefaultSizeFollowsTheProcessorsThisThreadMayUse) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  if (cpus.size() < 4) GTEST_SKIP() << "needs 4 usable processors, has " << cpus.size();
  // (processors allowed, pool size): below two the pool still has two threads.
  const std::vector<std::pair<size_t, size_t>> cases{{1, 2}, {3, 3}, {cpus.size(), cpus.size()}};
  for (const auto& [allowed, expected] : cases) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    EXPECT_EQ(WorkerPool::DefaultSize(), expected) << allowed << " processors";
    EXPECT_EQ(WorkerPool(0).size(), expected) << allowed << " processors";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
}

// Each job's view from its thread: the pool it runs in, and that thread's nice value.
std::pair<WorkerPool*, int> SeenFromAJob(WorkerPool& pool) {
  std::promise<std::pair<WorkerPool*, int>> seen;
  auto answer = seen.get_future();
  EXPECT_TRUE(pool.Submit([&] { seen.set_value({WorkerPool::Current(), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))}); }));
  return answer.get();
}

TEST(WorkerPoolTest, TheBackgroundPoolRunsItsJobsBelowTheNormalPriority) {
  EXPECT_EQ(WorkerPool::Current(), nullptr);
  const auto normal = SeenFromAJob(Workers());
  const auto background = SeenFromAJob(BackgroundWorkers());
  EXPECT_EQ(normal.first, &Workers());
  EXPECT_EQ(background.first, &BackgroundWorkers());
  EXPECT_EQ(background.second, normal.second + kBackgroundNiceness);
  EXPECT_EQ(BackgroundWorkers().size(), Workers().size());
}

}  // namespace
}  // namespace ferry::platform
