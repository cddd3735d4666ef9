// 10,000 SDK messages per frame, queued as the Java side's messages are (posted to the main
// thread) and delivered by name to the receiver "NimboManager" during one frame. The mix covers
// text, failure, login and data-feed messages, each with a callback waiting.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"

namespace {

using namespace NimboNS;  // NOLINT
namespace P = ferry::platform;

constexpr int kMessages = 10'000;

struct Message {
  const char* name;
  const char* payload;
};

// The loop below picks rows by index modulo the table's length, so with 4 rows and 10,000 messages
// each row is sent 2,500 times per frame.
const Message kMix[] = {
    {"getRedeemSuccess", "code-accepted"},
    {"fetchRankingFailed", R"({"errorDomain":"D","domainCode":7,"domainMessage":"m","clientCode":1,"clientMessage":"c"})"},
    {"sdkLoginVisitorSuccess",
     R"({"accountID":"a","sessionToken":"t","linkedAccount":{"accounts":[{"accountType":6,"id":"1"}]},"lastLoginTimestamp":"1","currentNickName":"n"})"},
    {"inGameOnlineParams", R"({"k1":"v1","k2":"v2","k3":"v3"})"},
};

// The benchmark library may call this function several times with different iteration counts, so
// the resets come first to give each run the same start. The receiver is looked up once, after
// getInstance, and has to outlive every message posted to it.
void BM_DispatchPerFrame(benchmark::State& state) {
  P::Log::SetConsoleEnabled(false);
  P::Engine& engine = P::Engine::Get();
  engine.Reset();
  NimboSdk::ResetForTesting();
  NimboCallbackManager::ResetForTesting();
  NimboSdk::getInstance();
  P::GameObject* receiver = engine.FindObject("NimboManager");
  // The four callbacks hold this local by reference, so none may run after the function returns.
  size_t delivered = 0;
  NimboCallbackManager::getRedeemSuccessDelegate = [&](const std::string&) { ++delivered; };
  NimboCallbackManager::fetchRankingFailedDelegate = [&](const NimboSDKError&) { ++delivered; };
  NimboCallbackManager::loginVisitorSuccessDelegate = [&](const LoginSuccessResult&) { ++delivered; };
  NimboCallbackManager::setIngameParamsUpdatedListenerDelegate([&](const StringMap&) { ++delivered; });
  // An untimed frame, so that work left over from the setup is not measured.
  engine.Frame(1.0 / 60);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kMessages; ++i) {
      const Message& m = kMix[i % std::size(kMix)];
      // The lambda copies m, which is only two pointers to string literals, so it stays valid
      // until the frame runs it.
      engine.Post([receiver, m] { receiver->SendMessage(m.name, m.payload); });
    }
    state.ResumeTiming();
    engine.Frame(1.0 / 60);
  }
  // Counts callbacks that ran, not messages posted, so a lost message lowers the rate.
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  NimboSdk::ResetForTesting();
  NimboCallbackManager::ResetForTesting();
  engine.Reset();
}
BENCHMARK(BM_DispatchPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
