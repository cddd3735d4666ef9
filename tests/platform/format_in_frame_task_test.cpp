#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/platform/frame_task.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class Owner : public Component {};
class FormatInFrameTaskTest : public test::EngineTest {};

std::string Label(int i) { return "folder" + std::to_string(i); }

// Formats the way the download loop does: a temporary string, integers and a float, every frame.
FrameTask Report(std::vector<std::string>& out, int frames) {
  for (int i = 0; i < frames; ++i) {
    out.push_back(Format("{0} {1}/{2} {3:0.00}M", Label(i), i, frames, static_cast<float>(i) / 4));
    co_await NextFrame();
  }
}

// Starts the task from deeper down the stack than the frames that resume it.
[[gnu::noinline]] void StartDeep(Owner* owner, std::vector<std::string>& out, int depth) {
  volatile char pad[512];
  for (auto& c : pad) c = 0;
  if (depth > 0) return StartDeep(owner, out, depth - 1);
  owner->StartCoroutine(Report(out, 4));
}

// Tests that each resume formats its own values: the task's first run and its resumes run on
// different stacks, and a list of arguments kept from the first run would repeat its line (or
// read freed stack) on an arm64 build.
TEST_F(FormatInFrameTaskTest, EachResumeFormatsItsOwnValues) {
  std::vector<std::string> out;
  StartDeep(GameObject::Create("owner")->AddComponent<Owner>(), out, 8);
  StepFrames(5);
  EXPECT_EQ(out, (std::vector<std::string>{"folder0 0/4 0.00M", "folder1 1/4 0.25M", "folder2 2/4 0.50M",
                                           "folder3 3/4 0.75M"}));
}

}  // namespace
}  // namespace ferry::platform
