#pragma once
// NimboSdk: the one bridge object of the process. The first getInstance() builds it through the
// selected factory, which also creates the receiver object "NimboManager"; every caller then gets
// the same object until the process ends.
//
// Selection: the Android bridge registers its factory at host start-up when a Java VM is
// configured; without one the default builds a NimboWebGL, so a desktop build without the Java
// side runs with a bridge that answers nothing.

#include <cstdint>
#include <functional>
#include <memory>

#include "ferry/sdk/bridge/nimbo_base.h"

namespace NimboNS {

class NimboSdk {
 public:
  // Builds the bridge. It must create the receiver once (NimboBase::InitCallbackManager), before
  // or while the bridge is built.
  using Factory = std::function<std::unique_ptr<NimboBase>()>;

  NimboSdk() = delete;

  static NimboBase& getInstance();
  // Whether getInstance() has built the bridge yet.
  static bool HasInstance();

  // Takes effect for the next bridge built; an empty factory restores the default.
  static void SetFactory(Factory factory);

  // Whether the bridge's first calls can be made without paying a set-up that is still running
  // on another thread (the Android bridge prepares its Java side so). True without such a probe.
  static bool IsReady();
  // An empty probe: always ready.
  static void SetReadinessProbe(std::function<bool()> probe);

  // Seconds since 1970-01-01 00:00:00 UTC, rounded to the nearest second, a half to the even one.
  static int64_t GetTimeStamp();
  static int64_t TimeStampFromSeconds(double secondsSinceEpoch);

  // Tests: forgets the bridge (the next getInstance() builds a new one), the factory and the probe.
  static void ResetForTesting();
};

}  // namespace NimboNS
