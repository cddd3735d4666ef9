// The platform's own start-up logo is asked off as the start scene is built.

#include "ferry/platform/startup_logo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ferry/launch/launcher_scenes.h"
#include "tests/support/engine_fixture.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;

class StartupLogoTest : public EngineTest {};

// Tests that building the start scene asks the logo off, from another thread, before the scene's
// first frame.
TEST_F(StartupLogoTest, TheStartSceneAsksThePlatformLogoOff) {
  platform::StartupLogo::Rearm();
  RegisterLauncherScenes();
  ASSERT_TRUE(engine().LoadScene(kStartSceneName));
  // No frame runs: the request must not wait for one. The bound only stops a broken build.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!platform::StartupLogo::StopRequested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(platform::StartupLogo::StopRequested());
  EXPECT_EQ(engine().frameCount(), 0u);
}

}  // namespace
}  // namespace ferry::test
