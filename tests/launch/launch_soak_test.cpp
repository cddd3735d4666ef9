// Launcher processes killed with SIGKILL at random moments of a real update, then one run to the
// end: the installation converges, no archive download starts over from the beginning once
// bytes of it were received, and no folder is fetched again once it was complete on the disk.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  // The soak reads it to learn which stage the update has reached.
  if (const char* logFile = std::getenv("FERRY_SOAK_LOG")) {
    ASSERT_TRUE(platform::Log::OpenLogFile(logFile));
  }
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
  // Starts this test binary as the launcher, logging to logFile when given; returns its pid.
  pid_t StartChild(const fs::path& logFile = {}) {
    auto args = TestCommand(fs::read_symlink("/proc/self/exe").string());
    args.push_back("--gtest_filter=LaunchSoakChild.RunsTheLauncherForTheSoak");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("FERRY_SOAK_ROOT=" + dir.str());
    env.push_back("FERRY_SOAK_SERVER=" + server.Url(""));
    if (!logFile.empty()) env.push_back("FERRY_SOAK_LOG=" + logFile.string());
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
  // A killed launcher's file locks may outlive its exit for a moment (the kernel lets go of a
  // file mapped or written at the kill a little later): waits until every file it may have held
  // can be locked, as the next launcher will need them.
  void WaitForLocksToGo() const {
    std::vector<fs::path> files;
    for (const fs::path& folder : {data, data / "Temp"}) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    for (const auto& file : files) {
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      close(fd);
    }
  }
  int64_t ArchiveSize(const std::string& urlPath) const {
    return static_cast<int64_t>(fs::file_size(dir / "releases" / urlPath.substr(std::string("/cdn/").size())));
  }
  // Notes each folder that is complete on the disk now, with no launcher running: its archive
  // received whole into "Temp", or every file of it unpacked as listed.
  void NoteComplete(const HotUpdateConfig& released) {
    const size_t seen = server.Requests().size();
    for (const auto& a : released.AllNormalAssets) {
      const std::string path = "/cdn/r1/" + a.FolderName;
      if (completeSince.count(path)) continue;
      std::error_code ec;
      const auto received = fs::file_size(data / "Temp" / (a.AssetName + ".temp"), ec);
      bool complete = !ec && static_cast<int64_t>(received) == ArchiveSize(path);
      complete = complete || std::all_of(a.MD5Codes.begin(), a.MD5Codes.end(), [&](const File2MD5Code& f) {
                   const fs::path file = data / a.AssetName / f.fileName;
                   return fs::is_regular_file(file) && MD5::GetMD5HashFromFile(file.string()) == f.md5Code;
                 });
      if (complete) completeSince[path] = seen;
    }
  }
  static int64_t Start(const SeenRequest& r) {
    std::string range = r.Header("Range");
    return range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : 0;
  }

  // Archive URL path -> the number of requests the server had seen when it was first complete.
  std::map<std::string, size_t> completeSince;
};

// Tests that launchers killed while archives arrive, and then at each later stage of the update
// (unpacking, verification, the code check, the configuration write, "AllPackData.txt"), cost
// nothing already received: the last launcher installs the update, no download goes back to an
// earlier byte, and no folder complete on the disk is fetched again.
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
      WaitForLocksToGo();
    }
    server.ReleaseStalls();
    NoteComplete(released);
  }
  server.ClearFaults();

  // Each later stage: a launcher killed at a random moment soon after the stage's first log line.
  const char* const stages[] = {"[GameEntry] : unzip ", "校验通过！", "[HotUpdate]：下载HotUpdate.dll数据完成！",
                                "[HotUpdate]：下载M7.dll数据完成！", "[HotUpdate]: 初始化热更新结束！"};
  std::uniform_int_distribution<int> soon(0, 20);
  for (size_t k = 0; k < std::size(stages); ++k) {
    const char* stage = stages[k];
    SCOPED_TRACE(stage);
    const fs::path logFile = dir / ("launcher-" + std::to_string(k) + ".log");
    WriteFile(logFile, "");  // read before the child has opened it
    pid_t pid = StartChild(logFile);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false, reached = false;
    while (!(reached = ReadFile(logFile).find(stage) != std::string::npos) && std::chrono::steady_clock::now() < deadline &&
           !(ended = waitpid(pid, &status, WNOHANG) == pid))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(reached) << "ended " << ended << ", status " << status << "\n" << ReadFile(logFile);
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(soon(kills)));
      kill(pid, SIGKILL);
      Wait(pid);
      WaitForLocksToGo();
    }
    NoteComplete(released);
  }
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
  const std::vector<SeenRequest> requests = server.Requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    const SeenRequest& r = requests[i];
    if (r.method != "GET" || !r.path.ends_with(".zip")) continue;
    const int64_t from = Start(r);
    resumed += from > 0;
    // A folder whose archive was received whole, or whose files were all in place, costs nothing more.
    if (auto complete = completeSince.find(r.path); complete != completeSince.end() && i >= complete->second) {
      EXPECT_GE(from, ArchiveSize(r.path)) << r.path << " fetched again after it was complete";
    }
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
