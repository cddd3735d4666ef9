// The host's front-end options: --front-end and --window-size, and the choice made without them.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

// env: assignments and -u options for env(1), replacing the display variables of the test's own.
ToolRun Ferry(const std::string& env, const std::string& args) {
  return RunTool("env -u FERRY_JAVA_CLASS_PATH -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + FERRY_EXE + " " + args);
}

// Tests that --window-size takes exactly WxH with sides of 64 to 16384 and nothing else.
TEST(WindowOptions, WindowSizeIsParsedStrictly) {
  TempDir dir;
  const std::string missing = " --package " + (dir / "missing.zip").string() + " --data " + (dir / "data").string();
  for (const char* size : {"12x", "x720", "1280x720x", "1280X720", "0640x480", "1280 x720", "+1280x720", "1280x-720",
                           "63x64", "64x16385", "99999999999x720", ""}) {
    SCOPED_TRACE(size);
    ToolRun r = Ferry("", "launch --window-size '" + std::string(size) + "'" + missing);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("--window-size takes WxH"), std::string::npos) << r.output;
  }
  for (const char* size : {"64x64", "1280x720", "720x1560", "16384x16384"}) {
    SCOPED_TRACE(size);
    ToolRun r = Ferry("", "launch --front-end terminal --window-size " + std::string(size) + missing);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("no package at"), std::string::npos) << "accepted, then the package is missing: " << r.output;
  }
}

// Tests the front-end choice: the window only when asked for or when a display is named; an
// unreachable display falls back to the terminal unless the window was asked for.
TEST(WindowOptions, FrontEndFollowsTheOptionAndTheDisplay) {
  TempDir dir;
  const std::string missing = " --package " + (dir / "missing.zip").string() + " --data " + (dir / "data").string();
  const std::string noServer = "DISPLAY=:59999 SDL_VIDEODRIVER=x11";
  struct Case {
    std::string env, option;
    int status;
    std::string says, never;
  };
  for (const Case& c : std::vector<Case>{
           {"", "--front-end tv", 2, "--front-end takes window or terminal", ""},
           {"", "", 2, "no package at", "no window"},
           {noServer, "", 2, "drawing on the terminal", ""},
           {noServer, "--front-end terminal", 2, "no package at", "no window"},
           {noServer, "--front-end window", 2, "no window:", "no package at"},
           {"SDL_VIDEODRIVER=x11", "--front-end window", 2, "no window:", "no package at"},
       }) {
    SCOPED_TRACE(c.env + " " + c.option);
    ToolRun r = Ferry(c.env, "launch " + c.option + missing);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    if (!c.never.empty()) { EXPECT_EQ(r.output.find(c.never), std::string::npos) << r.output; }
  }
}

}  // namespace
}  // namespace ferry::test
