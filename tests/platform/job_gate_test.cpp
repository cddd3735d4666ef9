#include "ferry/platform/job_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ferry::platform {
namespace {

// Jobs that note their start and then wait until the test opens them.
struct HeldJobs {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> started;
  bool open = false;
  int finished = 0;

  std::function<void()> Job(int id) {
    return [this, id] {
      std::unique_lock lock(mutex);
      started.push_back(id);
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      ++finished;
      changed.notify_all();
    };
  }
  // Waits until `n` jobs have started (at least), then returns how many have.
  size_t WaitForStarted(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started.size() >= n; });
    return started.size();
  }
  void OpenAndWaitFor(int n) {
    std::unique_lock lock(mutex);
    open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finished >= n; });
  }
};

TEST(JobGateTest, RunsAtMostTheLimitInOrderAndARaisedLimitStartsTheWaitingAtOnce) {
  WorkerPool pool(6);
  auto gate = JobGate::Create(pool, 2);
  HeldJobs jobs;
  for (int i = 0; i < 6; ++i) gate->Submit(jobs.Job(i));
  EXPECT_EQ(jobs.WaitForStarted(2), 2u);
  EXPECT_EQ(gate->running(), 2u);  // the other four wait though the pool has threads free
  {
    std::lock_guard lock(jobs.mutex);
    EXPECT_EQ(jobs.started.size(), 2u);
  }
  gate->SetLimit(5);
  EXPECT_EQ(jobs.WaitForStarted(5), 5u);
  EXPECT_EQ(gate->running(), 5u);
  jobs.OpenAndWaitFor(6);
  pool.Shutdown();
  EXPECT_EQ(gate->running(), 0u);
  std::lock_guard lock(jobs.mutex);
  EXPECT_EQ(jobs.started.size(), 6u);
  // The first two in order of submission, and the sixth only after one of the first five ended.
  EXPECT_EQ(jobs.started[0] + jobs.started[1], 0 + 1);
  EXPECT_EQ(jobs.started[5], 5);
}

TEST(JobGateTest, WithALimitOfOneTheJobsRunOneAfterAnotherInOrder) {
  WorkerPool pool(4);
  auto gate = JobGate::Create(pool, 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  std::atomic<int> atOnce{0}, most{0};
  for (int i = 0; i < 20; ++i) {
    gate->Submit([&, i] {
      const int now = ++atOnce;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      --atOnce;
      std::lock_guard lock(mutex);
      order.push_back(i);
      changed.notify_all();
    });
  }
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<size_t>(i)] = i;
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return order.size() == expected.size(); });
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(order, expected);
}

TEST(JobGateTest, JobsThePoolCannotTakeAreDroppedAndSaySo) {
  WorkerPool pool(2);
  auto gate = JobGate::Create(pool, 1);
  HeldJobs jobs;
  std::atomic<int> dropped{0};
  gate->Submit(jobs.Job(0), [&] { ++dropped; });
  gate->Submit(jobs.Job(1), [&] { ++dropped; });  // waits behind the first
  jobs.WaitForStarted(1);
  std::thread closer([&] { pool.Shutdown(); });  // returns once the running job has ended
  // The pool refuses new jobs as soon as its shutdown has begun.
  while (pool.Submit([] {})) std::this_thread::yield();
  jobs.OpenAndWaitFor(1);
  closer.join();
  EXPECT_EQ(dropped.load(), 1);  // the waiting one, found out when the first ended
  gate->Submit(jobs.Job(2), [&] { ++dropped; });
  EXPECT_EQ(dropped.load(), 2);
  std::lock_guard lock(jobs.mutex);
  EXPECT_EQ(jobs.started, std::vector<int>{0});
}

}  // namespace
}  // namespace ferry::platform
