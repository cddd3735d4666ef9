// Two real launcher processes on one data folder: the one that updates it holds it, the other
// waits for it or quits.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/json.h"
#include "tests/support/child_sanitizer_options.h"
#include "tests/support/random_seed.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// Waits end on what the processes do; the limit only keeps a broken run from hanging.
constexpr auto kLimit = std::chrono::seconds(120);

// `ferry launch` through the shell, its output in a file.
class Launcher {
 public:
  Launcher(const std::string& command, fs::path output) : output_(std::move(output)) {
    WriteFile(output_, "");
    pid_ = fork();
    if (pid_ == 0) {
      const std::string line = "exec " + command + " </dev/null >" + Quoted(output_.string()) + " 2>&1";
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Launcher() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Output() const { return ReadFile(output_); }
  bool Ended() {
    int status = 0;
    if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return ended_;
  }
  // True once ready() holds; false when the process ended first or the limit passed.
  template <class Ready>
  bool WaitUntil(Ready ready) {
    for (auto deadline = std::chrono::steady_clock::now() + kLimit; std::chrono::steady_clock::now() < deadline;) {
      if (ready()) return true;
      if (Ended()) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit status (-1 for a signal, -2 when the limit passed).
  int Wait() { return WaitUntil([&] { return ended_; }) ? status_ : -2; }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// Tests that a launcher started while another updates the same data folder says that another
// instance is updating and waits: answered Wait, it goes on once the first has installed the
// update, with nothing to download itself; answered Quit, it stops with that cause and status 5.
TEST(TwoLaunchers, TheSecondWaitsForTheOneUpdatingTheDataFolderOrQuits) {
  if (std::getenv("FERRY_TEST_NO_JVM")) GTEST_SKIP() << "the launcher needs the demo SDK's Java VM (FERRY_TEST_NO_JVM)";
  TempDir tmp;
  TestHttpServer server;
  const fs::path release = tmp / "release";
  const fs::path content = tmp / "content";
  fs::copy(fs::path(FERRY_DEMO_CONTENT_DIR) / "v1", content, fs::copy_options::recursive);
  fs::copy(FERRY_DEMO_CODE_DIR, content / "HotUpdateDlls");
  // Incompressible, so that the archive is large enough to stall in the middle.
  std::mt19937 rng(TestSeed());
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  WriteFile(content / "Config/noise.bin", noise);
  Json row = {{"cgi", "demo-cgi"}, {"host", server.Url("")}, {"secret", ""}};
  WriteFile(tmp / "settings.json", Json{{"envInfos", {row}}, {"envInfosBeifen", {row}}, {"zipPassword", "Demo#123"},
                                        {"javaClassPath", std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_DEMO_JAR}}
                                       .dump());
  WriteFile(tmp / "HttpDNSConfig.json",
            Json{{"httpDNSEnable", false}, {"httpDNSType_FileDownload", 0}, {"QuerySchem", server.Url("/resolve?name=")}}.dump());
  ToolRun packed = RunTool(ToolCommand(FERRY_PACK_EXE) + " --content " + Quoted(content.string()) + " --out " +
                           Quoted(release.string()) + " --settings " + Quoted((tmp / "settings.json").string()) +
                           " --quiet --download-url " + Quoted(server.Url("/cdn/{0}")) +
                           " --game-ver 1.0.0 --game-ver-code 100 --package " + Quoted((tmp / "app.zip").string()) +
                           " --httpdns " + Quoted((tmp / "HttpDNSConfig.json").string()) + " --localization " +
                           Quoted(FERRY_DEMO_LOCALIZATION_DIR));
  ASSERT_EQ(packed.status, 0) << packed.output;
  const std::string serverCopy = ReadFile(release / "HotUpdateConfig.json");
  server.ServeFolder("/cdn", release.string());
  server.Route("POST", "/getBunble", [serverCopy](const SeenRequest&) {
    TestResponse r;
    r.body = Json{{"state", {{"code", 0}, {"msg", "success"}}}, {"data", {{"content", serverCopy}, {"gameVersion", "1.0.0"}}}}
                 .dump();
    return r;
  });
  std::vector<std::string> archives;
  const Json listed = Json::parse(serverCopy);
  for (const auto& asset : listed["AllNormalAssets"])
    archives.push_back("/cdn/" + asset["FolderName"].get<std::string>());

  const std::string waiting = "Another instance of the game is updating its files; waiting for it to finish.";
  struct Case {
    std::string answer;
    int status;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {"cancel", 5, "ferry: stopped before the game started: \"退出 / Quit\" was chosen on the dialog (exit status 5):\n"},
           {"confirm", 0, "[GameEntry]: the other launcher has let the data folder go; going on with what it left"},
       }) {
    SCOPED_TRACE(c.answer);
    server.ClearRequests();
    // The first launcher's archives stand still in the middle until the second has shown its wait.
    for (const auto& path : archives) server.SetFault(path, Fault().Only("GET").StallAt(64 << 10, 600000));
    const fs::path data = tmp / ("data-" + c.answer);
    auto command = [&](const std::string& answer) {
      return "env -u FERRY_JAVA_CLASS_PATH -u DISPLAY -u WAYLAND_DISPLAY " + SanitizerOptionsForJava(tmp) +
             Quoted(FERRY_EXE) + " launch --package " + Quoted((tmp / "app.zip").string()) + " --data " +
             Quoted(data.string()) + " --settings " + Quoted((tmp / "settings.json").string()) +
             " --front-end terminal --timeout 600 --language en_US.UTF-8 --dialog " + answer;
    };
    Launcher first(command("confirm"), tmp / ("first-" + c.answer + ".txt"));
    ASSERT_TRUE(first.WaitUntil([&] { return server.WaitForStalls(1, 100); })) << first.Output();
    Launcher second(command(c.answer), tmp / ("second-" + c.answer + ".txt"));
    ASSERT_TRUE(second.WaitUntil([&] { return second.Output().find("== 另一个游戏进程") != std::string::npos; }))
        << second.Output();
    EXPECT_NE(second.Output().find(waiting), std::string::npos) << second.Output();
    server.ClearFaults();
    server.ReleaseStalls();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    const std::string said = [&] {
      int status = second.Wait();
      EXPECT_EQ(status, c.status) << second.Output();
      return second.Output();
    }();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // One transfer of each archive, the first launcher's: the second downloads nothing.
    for (const auto& path : archives) EXPECT_EQ(server.Count("GET", path), 1u) << path << "\n" << said;
    EXPECT_EQ(said.find("下载失败"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace ferry::test
