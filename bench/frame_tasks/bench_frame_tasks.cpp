// 100,000 frame tasks that each wait one frame, resumed through the frame loop, against a plain
// list of callbacks doing the same work per frame. Prints the ratio of the two frame times.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/log.h"

namespace {

using namespace ferry::platform;

constexpr int kTasks = 100'000;

class Owner : public Component {};

FrameTask EveryFrame(uint64_t& counter) {
  for (;;) {
    co_await NextFrame();
    ++counter;
  }
}

void BM_FrameTasks(benchmark::State& state) {
  Engine& engine = Engine::Get();
  engine.Reset();
  uint64_t counter = 0;
  Owner* owner = GameObject::Create("owner")->AddComponent<Owner>();
  for (int i = 0; i < kTasks; ++i) owner->StartCoroutine(EveryFrame(counter));
  engine.Frame(1.0 / 60);  // first frame: pending starts and the like
  for (auto _ : state) {
    engine.Frame(1.0 / 60);
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  engine.Reset();
}
BENCHMARK(BM_FrameTasks)->Unit(benchmark::kMicrosecond);

void BM_CallbackList(benchmark::State& state) {
  uint64_t counter = 0;
  std::vector<std::function<void()>> callbacks;
  callbacks.reserve(kTasks);
  for (int i = 0; i < kTasks; ++i) callbacks.emplace_back([&counter] { ++counter; });
  for (auto _ : state) {
    for (auto& fn : callbacks) fn();
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_CallbackList)->Unit(benchmark::kMicrosecond);

// Console output plus a record of each run's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  Log::SetConsoleEnabled(false);
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto tasks = reporter.times.find("BM_FrameTasks");
  auto callbacks = reporter.times.find("BM_CallbackList");
  if (tasks != reporter.times.end() && callbacks != reporter.times.end() && callbacks->second > 0) {
    std::printf("frame tasks: %.1f us/frame, callbacks: %.1f us/frame (%d each)\n", tasks->second,
                callbacks->second, kTasks);
    std::printf("ratio: %.2f\n", tasks->second / callbacks->second);
  }
  benchmark::Shutdown();
  return 0;
}
