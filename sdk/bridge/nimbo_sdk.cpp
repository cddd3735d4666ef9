/*
 * Keeps the process's bridge, the selected factory and the readiness probe in function-local
 * statics, each created on first use. getInstance builds the bridge on its first call and hands
 * out the same object afterwards, so a factory has to be set before that call to be used. The
 * timestamp helpers touch none of this state.
 */
#include "ferry/sdk/bridge/nimbo_sdk.h"

#include <chrono>
#include <cmath>

#include "ferry/sdk/bridge/nimbo_webgl.h"

namespace NimboNS {
namespace {

std::unique_ptr<NimboBase>& Instance() {
  static std::unique_ptr<NimboBase> instance;
  return instance;
}

NimboSdk::Factory& SelectedFactory() {
  static NimboSdk::Factory factory;
  return factory;
}

std::unique_ptr<NimboBase> BuildDefault() {
  NimboBase::InitCallbackManager();
  return std::make_unique<NimboWebGL>();
}

std::function<bool()>& ReadinessProbe() {
  static std::function<bool()> probe;
  return probe;
}

}  // namespace

NimboBase& NimboSdk::getInstance() {
  // No lock guards the check and the build, so first calls must not overlap on two threads.
  auto& instance = Instance();
  if (!instance) {
    auto& factory = SelectedFactory();
    instance = factory ? factory() : BuildDefault();
    if (!instance) instance = BuildDefault();  // a factory that gave nothing must not leave callers without a bridge
  }
  return *instance;
}

bool NimboSdk::HasInstance() { return Instance() != nullptr; }

void NimboSdk::SetFactory(Factory factory) { SelectedFactory() = std::move(factory); }

bool NimboSdk::IsReady() {
  const auto& probe = ReadinessProbe();
  return !probe || probe();
}

void NimboSdk::SetReadinessProbe(std::function<bool()> probe) { ReadinessProbe() = std::move(probe); }

int64_t NimboSdk::GetTimeStamp() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return TimeStampFromSeconds(std::chrono::duration<double>(since).count());
}

// 2.5 gives 2, 3.5 gives 4 and 2.6 gives 3.
int64_t NimboSdk::TimeStampFromSeconds(double secondsSinceEpoch) {
  // nearbyint follows the default rounding mode, round-half-to-even.
  return static_cast<int64_t>(std::nearbyint(secondsSinceEpoch));
}

void NimboSdk::ResetForTesting() {
  Instance().reset();
  SelectedFactory() = nullptr;
  ReadinessProbe() = nullptr;
}

}  // namespace NimboNS
