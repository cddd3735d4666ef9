// The desktop host's command line: what it accepts, what it refuses, and how it ends.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace ferry::test {
namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

RunResult Ferry(const std::string& args) {
  RunResult r;
  std::string command = std::string("env -u FERRY_JAVA_CLASS_PATH ") + FERRY_EXE + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) r.output.append(buffer.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(FerryCommand, UsageMistakesAreRefusedWithAReason) {
  TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const std::string data = " --data " + (dir / "data").string();
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "usage: ferry launch"},
           {"", 2, "usage: ferry launch"},
           {"launch" + data, 2, "--package and --data are required"},
           {"launch --package" , 2, "--package needs a value"},
           {"launch --frobnicate", 2, "unknown option --frobnicate"},
           {"launch --dialog maybe", 2, "--dialog takes ask, confirm or cancel"},
           {"launch --package " + (dir / "missing.zip").string() + data, 2, "no package at"},
       }) {
    SCOPED_TRACE(c.args);
    RunResult r = Ferry(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Tests that settings naming a missing CA bundle stop the launcher at once with the key and the
// path, instead of letting every download fail later for a reason the player never sees.
TEST(FerryCommand, SettingsNamingAMissingFileAreRefusedAtStart) {
  TempDir dir;
  WriteFile(dir / "package/assets/HotUpdateConfig.json", "{}");
  WriteFile(dir / "settings.json", R"({"caBundle": "certs/ca.pem"})");
  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                      " --settings " + (dir / "settings.json").string() + " --timeout 30");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("\"caBundle\" names " + (dir / "certs/ca.pem").string() +
                          ", which cannot be read (No such file or directory)"),
            std::string::npos)
      << r.output;
}

TEST(FerryCommand, WithoutTheSdksJavaSideTheBootWaitsUntilTheTimeOut) {
  TempDir dir;
  WriteFile(dir / "package/assets/HotUpdateConfig.json", "{}");
  RunResult r = Ferry("launch --package " + (dir / "package").string() + " --data " + (dir / "data").string() +
                " --dialog confirm --timeout 3");
  EXPECT_EQ(r.status, 124) << r.output;
  EXPECT_NE(r.output.find("no Java class path for the SDK"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("timed out before the game started"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace ferry::test
