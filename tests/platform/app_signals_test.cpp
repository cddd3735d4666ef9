/*
 * Raises real signals in the test process and checks that each becomes one quit notification,
 * delivered by the next Step and not inside the handler. The fixture installs the handlers after
 * the engine is set up and removes them before it is torn down.
 */
#include "ferry/platform/app_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "ferry/platform/game_object.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class QuitRecorder : public Component {
 public:
  void OnApplicationQuit() override { ++quits; }
  int quits = 0;
};

class AppSignalsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallQuitSignalHandlers();
  }
  void TearDown() override {
    UninstallQuitSignalHandlers();
    EngineTest::TearDown();
  }
};

TEST_F(AppSignalsTest, ASignalBecomesTheQuitNotificationOnTheNextFrame) {
  for (int signo : {SIGINT, SIGTERM}) {
    // Without the reset the second round would start with QuitRequested() already true from the
    // first.
    engine().Reset();
    auto* recorder = GameObject::Create("recorder")->AddComponent<QuitRecorder>();
    std::raise(signo);
    EXPECT_EQ(recorder->quits, 0) << "nothing happens inside the handler";
    EXPECT_FALSE(engine().QuitRequested());
    Step();
    EXPECT_EQ(recorder->quits, 1);
    EXPECT_TRUE(engine().QuitRequested());
    // SIGINT (2) gives 130, SIGTERM (15) gives 143, the usual shell convention.
    EXPECT_EQ(engine().ExitStatus(), 128 + signo);
    Step();
    EXPECT_EQ(recorder->quits, 1) << "one signal, one notification";
  }
}

}  // namespace
}  // namespace ferry::platform
