// The SDK bridge on a real Java VM with the recording SDK double:
//   - a plain static Java call with one String argument (the floor of every operation), to a JDK
//     method and to the double's bridge class;
//   - a round trip: a bridge operation whose Java side answers with a message, delivered to the
//     parked callback by the next frame;
//   - 10,000 messages sent by a Java thread and dispatched to their callback in one frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "ferry/platform/engine.h"
#include "ferry/platform/java/java_bridge.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

namespace {

namespace jni = ferry::platform::jni;
using namespace NimboNS;

constexpr const char* kBridge = "com.game_engine_bridge.NimboEnginePlugin";

jni::JavaClass& Recorder() {
  static jni::JavaClass cls = *jni::JavaClass::Find("com.ferry.sdkdouble.Recorder");
  return cls;
}

void Script(const char* method, const char* handler) {
  (void)Recorder().CallStatic<void>("reset");
  (void)Recorder().CallStatic<void>("addReply", {kBridge, method, "NimboManager", handler, "", false});
}

// The floor: a JDK static method with a String argument, no SDK double in the way.
void BM_StaticCallJdk(benchmark::State& state) {
  auto integer = *jni::JavaClass::Find("java.lang.Integer");
  for (auto _ : state) {
    auto r = integer.CallStatic<int32_t>("parseInt", {"12345"});
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_StaticCallJdk);

// The same through the double's bridge class, which records each call (reflection, JSON text).
void BM_StaticCall(benchmark::State& state) {
  (void)Recorder().CallStatic<void>("reset");
  auto bridge = *jni::JavaClass::Find(kBridge);
  for (auto _ : state) {
    auto r = bridge.CallStatic<void>("logSkinUsed", {"skin"});
    benchmark::DoNotOptimize(r.ok());
    if (state.iterations() % 1024 == 0) (void)Recorder().CallStatic<std::optional<std::string>>("takeCalls");
  }
}
BENCHMARK(BM_StaticCall);

void BM_RoundTrip(benchmark::State& state) {
  auto& engine = ferry::platform::Engine::Get();
  NimboAndroid bridge;
  Script("init", "sdkInitSuccess");
  int64_t answers = 0;
  auto success = [&](const InitSuccessResult&) { ++answers; };
  auto failed = [](const NimboSDKError&) {};
  for (auto _ : state) {
    bridge.init(success, failed);
    engine.Frame(1.0 / 60);
    if (state.iterations() % 1024 == 0) (void)Recorder().CallStatic<std::optional<std::string>>("takeCalls");
  }
  if (answers != static_cast<int64_t>(state.iterations())) state.SkipWithError("answers went missing");
}
BENCHMARK(BM_RoundTrip);

constexpr int kMessages = 10'000;

// The frame that dispatches them; the Java thread's sending is outside the timing.
void BM_DispatchTenThousandPerFrame(benchmark::State& state) {
  auto& engine = ferry::platform::Engine::Get();
  NimboAndroid bridge;
  int64_t delivered = 0;
  NimboCallbackManager::initSuccessDelegate = [&](const InitSuccessResult&) { ++delivered; };
  for (auto _ : state) {
    state.PauseTiming();
    (void)Recorder().CallStatic<std::optional<std::string>>("sendBurst", {"NimboManager", "sdkInitSuccess", int32_t{kMessages}});
    state.ResumeTiming();
    engine.Frame(1.0 / 60);
  }
  if (delivered != kMessages * static_cast<int64_t>(state.iterations())) state.SkipWithError("messages went missing");
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_DispatchTenThousandPerFrame)->Unit(benchmark::kMillisecond);

// Sending from the Java thread (through the native method and the engine's queue) and dispatching.
void BM_SendAndDispatchTenThousand(benchmark::State& state) {
  auto& engine = ferry::platform::Engine::Get();
  NimboAndroid bridge;
  int64_t delivered = 0;
  NimboCallbackManager::initSuccessDelegate = [&](const InitSuccessResult&) { ++delivered; };
  for (auto _ : state) {
    (void)Recorder().CallStatic<std::optional<std::string>>("sendBurst", {"NimboManager", "sdkInitSuccess", int32_t{kMessages}});
    engine.Frame(1.0 / 60);
  }
  if (delivered != kMessages * static_cast<int64_t>(state.iterations())) state.SkipWithError("messages went missing");
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SendAndDispatchTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ferry::platform::Log::SetConsoleEnabled(false);
  jni::JvmSettings settings;
  settings.classPath = std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_RECORDER_JAR + ":" + FERRY_SDK_DOUBLE_JAR + ":" +
                       FERRY_SDK_DOUBLE_BRIDGE_JAR;
  settings.options = {"-Xmx256m"};
  if (auto r = jni::Jvm::Create(settings); !r) {
    std::fprintf(stderr, "no Java VM: %s\n", r.error().ToString().c_str());
    return 1;
  }
  ferry::platform::Engine::Get().Reset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
