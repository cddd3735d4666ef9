// A download whose process is killed outright (or asked to end by SIGTERM), then finished by a
// fresh process: the temporary file must hold everything received before the end, and the fresh
// process asks only for the rest.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/app_signals.h"
#include "tests/net/download_fixture.h"
#include "tests/support/test_command.h"

extern char** environ;

namespace Framework::Inner::test {
namespace {

const char kUrlVar[] = "FERRY_KILL_TEST_URL";
const char kTempVar[] = "FERRY_KILL_TEST_TEMP";
const char kJobVar[] = "FERRY_KILL_TEST_JOB";

// The child's side: one job from the environment, run to its end. Only run by the parent below.
TEST_F(DownloadTest, DISABLED_ChildRunsOneJob) {
  const char* url = std::getenv(kUrlVar);
  const char* temp = std::getenv(kTempVar);
  const char* job = std::getenv(kJobVar);
  ASSERT_TRUE(url && temp && job);
  // As the desktop host does: SIGINT and SIGTERM become the app's quit.
  ferry::platform::InstallQuitSignalHandlers();
  ZipOutcome out;
  if (std::string(job) == "zip") {
    manager()->DownloadZipFile(url, temp, OnBytes(out), OnFail(out));
  } else {
    manager()->DownloadFileByHttps(url, temp, OnBytes(out), OnFail(out));
  }
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0 || engine().QuitRequested(); }, 30));
  if (engine().QuitRequested()) std::_Exit(engine().ExitStatus());
  ASSERT_EQ(out.successes, 1) << out.error;
}

pid_t SpawnChild(const std::string& url, const std::string& temp, const std::string& job) {
  setenv(kUrlVar, url.c_str(), 1);
  setenv(kTempVar, temp.c_str(), 1);
  setenv(kJobVar, job.c_str(), 1);
  auto args = ferry::test::TestCommand(std::filesystem::read_symlink("/proc/self/exe").string());
  args.push_back("--gtest_filter=DownloadTest.DISABLED_ChildRunsOneJob");
  args.push_back("--gtest_also_run_disabled_tests");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  unsetenv(kUrlVar);
  unsetenv(kTempVar);
  unsetenv(kJobVar);
  return rc == 0 ? pid : -1;
}

// Exit status of the child, or -1 when it has not ended within the time.
int WaitChild(pid_t pid, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct KillCase {
  const char* job;
  int signo;
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.job << "/" << c.signo; }

class KillTest : public DownloadTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillTest, AnEndedProcessLosesNothingItReceived) {
  const KillCase& c = GetParam();
  const std::string remote = PatternBytes(2'000'000, 6);
  server.AddFile("/a.zip", remote);
  // The first body stops after 700,000 bytes until the child is dead.
  server.PushFault("/a.zip", Fault().Only("GET").StallAt(700'000, 20'000));
  const std::string temp = TempPath();

  pid_t first = SpawnChild(server.Url("/a.zip"), temp, c.job);
  ASSERT_GT(first, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FileSize(temp) < 700'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(FileSize(temp), 700'000);
  kill(first, c.signo);
  EXPECT_EQ(WaitChild(first, 10), 128 + c.signo);
  server.ReleaseStalls();
  EXPECT_EQ(ReadFile(temp), remote.substr(0, 700'000));

  pid_t second = SpawnChild(server.Url("/a.zip"), temp, c.job);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitChild(second, 30), 0);
  EXPECT_EQ(ReadFile(temp), remote);
  auto gets = Seen("GET");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].Header("Range"), "");
  EXPECT_EQ(gets[1].Header("Range"), "bytes=700000-");
}

INSTANTIATE_TEST_SUITE_P(Jobs, KillTest,
                         ::testing::Values(KillCase{"zip", SIGKILL}, KillCase{"https", SIGKILL},
                                           KillCase{"zip", SIGTERM}, KillCase{"https", SIGTERM}),
                         [](const auto& info) {
                           return std::string(info.param.job) + (info.param.signo == SIGKILL ? "Killed" : "Terminated");
                         });

}  // namespace
}  // namespace Framework::Inner::test
