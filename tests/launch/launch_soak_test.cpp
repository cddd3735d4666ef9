// Launcher processes killed with SIGKILL at random moments of a real update, then one run to the
// end: the installation converges, and no archive download starts over from the beginning once
// bytes of it were received.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/launch/launch_fixture.h"
#include "ferry/net/md5.h"
#include "tests/support/random_seed.h"
#include "tests/support/test_command.h"

extern char** environ;

namespace ferry::test {
namespace {

// The launcher half: runs only when the soak test starts this binary as its child.
TEST(LaunchSoakChild, RunsTheLauncherForTheSoak) {
  const char* root = std::getenv("FERRY_SOAK_ROOT");
  const char* base = std::getenv("FERRY_SOAK_SERVER");
  if (!root || !base) GTEST_SKIP() << "started by LaunchSoakTest only";
  platform::Log::SetConsoleEnabled(false);
  platform::Engine::Get().Reset();
  std::vector<LoggedEvent> events;
  fs::path dir(root);
  ConfigureLauncher(dir / "data", dir / "package", base, base, &events);
  platform::Engine::Get().LoadScene(kLoadSceneName);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!GameHasStarted() && std::chrono::steady_clock::now() < deadline) {
    platform::Engine::Get().Frame(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(GameHasStarted());
}

class LaunchSoakTest : public LaunchFlowTest {
 protected:
  // Starts this test binary as the launcher; returns its pid.
  pid_t StartChild() {
    auto args = TestCommand(fs::read_symlink("/proc/self/exe").string());
    args.push_back("--gtest_filter=LaunchSoakChild.RunsTheLauncherForTheSoak");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("FERRY_SOAK_ROOT=" + dir.str());
    env.push_back("FERRY_SOAK_SERVER=" + server.Url(""));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(LaunchSoakTest, KilledLaunchersConvergeWithoutRefetchingWhatTheyReceived) {
  MakePackage(PackageCopy());
  Content content = BaseContent();
  // Incompressible data, so that the archive is large and takes a while to arrive.
  std::mt19937 rng(7);
  std::string noise(3 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  content["Config"]["noise.bin"] = noise;
  HotUpdateConfig released = Publish(content);
  // Every archive request stands still after 128 KiB until its launcher is dead, so each kill lands
  // mid-body and the 20 launchers together (at most 2.5 MiB) cannot complete the large archive:
  // one that completed could be fetched again from the start, rightly, if a kill cut its unpacking.
  for (const auto& a : released.AllNormalAssets)
    server.SetFault("/cdn/r1/" + a.FolderName, Fault().Only("GET").StallAt(128 << 10, 60000));

  // Each launcher is killed at a random moment after its first archive request, however slowly
  // it starts (sanitizer builds start slowly).
  std::mt19937 kills(TestSeed());
  std::uniform_int_distribution<int> moment(0, 400);
  for (int i = 0; i < 20; ++i) {
    size_t before = ArchiveGets(server);
    pid_t pid = StartChild();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool ended = false;
    while (ArchiveGets(server) == before && std::chrono::steady_clock::now() < deadline &&
           !(ended = waitpid(pid, &status, WNOHANG) == pid))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(kills)));
      kill(pid, SIGKILL);
      Wait(pid);
    }
    server.ReleaseStalls();
  }
  server.ClearFaults();
  pid_t last = StartChild();
  int status = Wait(last);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // Fully installed and verified: the server copy is the local copy, every listed file matches.
  EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json"), released.ToCompactJson());
  for (const auto& a : released.AllNormalAssets)
    for (const auto& f : a.MD5Codes)
      EXPECT_EQ(MD5::GetMD5HashFromFile((data / a.AssetName / f.fileName).string()), f.md5Code) << f.fileName;

  // Per archive, the ranged requests never go back to an earlier start once bytes were kept.
  std::map<std::string, int64_t> lastStart;
  int resumed = 0;
  for (const auto& r : server.Requests()) {
    if (r.method != "GET" || !r.path.ends_with(".zip")) continue;
    std::string range = r.Header("Range");
    int64_t from = range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : 0;
    resumed += from > 0;
    auto [it, fresh] = lastStart.emplace(r.path, from);
    if (!fresh) {
      EXPECT_GE(from, it->second) << r.path;
      it->second = from;
    }
  }
  EXPECT_GT(resumed, 0) << "no kill landed mid-download";
}

}  // namespace
}  // namespace ferry::test
