#pragma once
// Test fixture with a fresh engine driven by a fake clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

namespace ferry::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Log::SetConsoleEnabled(false);
    platform::Engine::Get().Reset();
  }
  void TearDown() override { platform::Engine::Get().Reset(); }

  platform::Engine& engine() { return platform::Engine::Get(); }
  void Step(double dt = 1.0 / 60) { engine().Frame(dt); }
  void StepFrames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) Step(dt);
  }
  // Steps frames until cond holds or realSeconds of wall time pass (for work on other threads).
  bool RunUntil(const std::function<bool()>& cond, double realSeconds = 10, double dt = 1.0 / 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Step(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  platform::LogCapture log;
};

}  // namespace ferry::test
