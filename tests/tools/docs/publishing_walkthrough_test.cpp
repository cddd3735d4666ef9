// docs/publishing.md as a publisher follows it: its shell blocks, in order, run as one script from
// a folder of their own, against the real tools, nginx on loopback and the launcher with the demo
// SDK.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_sanitizer_options.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;

// The "```sh" blocks of a Markdown text, joined in order.
std::string ShellBlocks(const std::string& markdown) {
  std::istringstream in(markdown);
  std::string line, script;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh") {
      inside = true;
    } else if (inside && line == "```") {
      inside = false;
      script += "\n";
    } else if (inside) {
      script += line + "\n";
    }
  }
  return script;
}

// A loopback port that nothing listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool Installed(const char* program) {
  return RunTool("command -v " + std::string(program)).status == 0;
}

// Tests that the walkthrough runs start to end as written, from any working folder, writing only
// into its own work folder: the release verifies, a damaged copy is caught, nginx serves what the
// launcher needs and the launcher reaches the game.
TEST(PublishingWalkthroughTest, RunsAsAScriptFromAnyFolder) {
  if (std::getenv("FERRY_TEST_NO_JVM")) GTEST_SKIP() << "the launcher needs the demo SDK's Java VM (FERRY_TEST_NO_JVM)";
  if (std::string(FERRY_TEST_EMULATOR).size() > 0) GTEST_SKIP() << "the walkthrough runs the host's nginx and JVM";
  for (const char* program : {"nginx", "jq", "curl"}) {
    if (!Installed(program)) GTEST_SKIP() << program << " is not installed (Debian packages nginx, jq, curl)";
  }
  const std::string script = ShellBlocks(ReadFile(fs::path(FERRY_SOURCE_DIR) / "docs/publishing.md"));
  ASSERT_NE(script.find("ferry-pack verify"), std::string::npos) << script;
  EXPECT_EQ(script.find("/tmp/"), std::string::npos) << "a fixed scratch folder:\n" << script;

  TempDir tmp;
  WriteFile(tmp / "walkthrough.sh", script);
  fs::create_directories(tmp / "elsewhere");
  fs::create_directories(tmp / "scratch");
  // nginx's workers (an unprivileged user when the tests run as root) must reach the work folder.
  for (const fs::path& folder : {tmp.path(), tmp / "scratch"}) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                                fs::perms::group_exec, fs::perm_options::add);
  }
  const int port = FreePort();
  ASSERT_GT(port, 0);
  // The launcher runs a Java VM, which a sanitizer build must be told about.
  const ToolRun r = RunTool("cd " + Quoted((tmp / "elsewhere").string()) + " && " + SanitizerOptionsForJava(tmp) +
                            "FERRY_SRC=" + Quoted(FERRY_SOURCE_DIR) +
                            " FERRY_BUILD=" + Quoted(FERRY_BINARY_DIR) + " PORT=" + std::to_string(port) +
                            " TMPDIR=" + Quoted((tmp / "scratch").string()) + " timeout 600 bash -euo pipefail " +
                            Quoted((tmp / "walkthrough.sh").string()));
  // The script's own trap stops nginx, which then needs a moment to go; one that outlived the
  // script is stopped here.
  for (const auto& work : fs::directory_iterator(tmp / "scratch")) {
    const fs::path pidFile = work.path() / "nginx/logs/nginx.pid";
    std::error_code ec;
    const pid_t pid = fs::exists(pidFile, ec) ? static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str())) : 0;
    if (pid <= 0) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGTERM);
      ADD_FAILURE() << "nginx was still running after the script";
    }
  }
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* line : {"status 1", "HTTP/1.1 206 Partial Content", R"({"code":0,"msg":"success"})",
                           "ferry: the game has started"}) {
    EXPECT_NE(LineWith(r.output, line), "") << line << "\n" << r.output;
  }
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere")) << "the script wrote into the folder it was started from";
}

}  // namespace
}  // namespace ferry::test
