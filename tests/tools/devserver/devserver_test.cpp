// ferry-devserver as a publisher starts it: usage mistakes, warnings about the release it is
// given, where it listens and how fast it sends.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ferry/platform/json.h"
#include "tests/support/random_seed.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using platform::Json;

std::string Devserver(const std::string& args) { return ToolCommand(FERRY_DEVSERVER_EXE) + " " + args; }

// A started server: waits until it listens and stops it with SIGTERM, which must end it with 0.
class RunningServer {
 public:
  RunningServer(const fs::path& release, std::vector<std::string> extra) : portFile_(dir_ / "port") {
    std::vector<std::string> argv{FERRY_DEVSERVER_EXE, "--release", release.string(), "--port-file", portFile_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ToolProcess>(argv);
    listening_ = process_->WaitUntil([&] { return fs::exists(portFile_); }) && process_->WaitForOutput("serving");
    if (listening_) port_ = std::stoi(ReadFile(portFile_));
  }
  ~RunningServer() {
    process_->Signal(SIGTERM);
    EXPECT_EQ(process_->Wait(), 0) << process_->Output();
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  std::string Output() const { return process_->Output(); }

 private:
  TempDir dir_;
  fs::path portFile_;
  std::unique_ptr<ToolProcess> process_;
  bool listening_ = false;
  int port_ = 0;
};

// Tests that each usage mistake ends the run with its status and one line that names it.
TEST(DevserverCommand, MistakesEndWithAStatusAndALine) {
  TempDir tmp;
  fs::create_directories(tmp / "release");
  const std::string release = " --release " + Quoted((tmp / "release").string());
  struct Case {
    std::string args;
    int status;
    std::string line;
  } cases[] = {
      {"--help", 0, "usage: ferry-devserver --release DIR"},
      {"--version", 0, "ferry-devserver "},
      {"--frobnicate", 2, "ferry-devserver: unknown option --frobnicate"},
      {release + " serve", 2, "ferry-devserver: unknown command serve"},
      {release + " --port abc", 2, "ferry-devserver: --port needs a whole number from 0 to 65535"},
      {release + " --port=80x", 2, "ferry-devserver: --port needs a whole number from 0 to 65535"},
      {release + " --port 70000", 2, "ferry-devserver: --port needs a whole number from 0 to 65535"},
      {release + " --rate -1", 2, "ferry-devserver: --rate needs a whole number of bytes per second, at least 1"},
      {release + " --rate=0", 2, "ferry-devserver: --rate needs a whole number of bytes per second, at least 1"},
      {release + " --drop-after lots", 2, "ferry-devserver: --drop-after needs a whole number of bytes"},
      {release + " --port", 2, "ferry-devserver: --port needs a value"},
      {"", 2, "ferry-devserver: --release is required"},
      {"--release " + Quoted((tmp / "none").string()), 2, "ferry-devserver: no release folder at"},
      {release + " --doh cdn.example=10.0.0.1", 2, "ferry-devserver: --doh takes NAME=IP with a loopback address"},
      {release + " --port-file " + Quoted((tmp / "no/such/folder/port").string()), 1,
       "ferry-devserver: cannot write the port file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = RunTool(Devserver(c.args));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(LineWith(r.output, c.line), "") << r.output;
  }
}

// Tests that a release the launcher could not update from is pointed out at start: no
// configuration at all, or an archive it lists that is not there.
TEST(DevserverCommand, WarnsAboutAnIncompleteRelease) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  Json config = {{"GameVer", "1.0"},
                 {"AllNormalAssets", Json::array({{{"AssetName", "Config"}, {"FolderName", "Config_1.zip"}},
                                                  {{"AssetName", "Maps"}, {"FolderName", "Maps_3.zip"}}})}};
  WriteFile(tmp / "partial/HotUpdateConfig.json", config.dump());
  WriteFile(tmp / "partial/Config_1.zip", "zip bytes");
  struct Case {
    std::string release;
    std::string warning;
    std::string notWarned;
  } cases[] = {
      {"empty", "ferry-devserver: warning: " + (tmp / "empty").string() + " has no HotUpdateConfig.json", ""},
      {"partial", "ferry-devserver: warning: Maps_3.zip (listed for Maps) is missing from " + (tmp / "partial").string(),
       "Config_1.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    RunningServer server(tmp / c.release, {"--quiet"});
    ASSERT_TRUE(server.listening()) << server.Output();
    EXPECT_NE(LineWith(server.Output(), c.warning), "") << server.Output();
    if (!c.notWarned.empty()) {
      EXPECT_EQ(server.Output().find(c.notWarned), std::string::npos) << server.Output();
    }
  }
}

// Tests that --bind chooses the address: another loopback address than the default answers.
TEST(DevserverCommand, ListensOnTheBoundAddress) {
  TempDir tmp;
  WriteFile(tmp / "release/HotUpdateConfig.json", R"({"GameVer": "1.0", "AllNormalAssets": []})");
  RunningServer server(tmp / "release", {"--bind=127.0.0.2"});
  ASSERT_TRUE(server.listening()) << server.Output();
  EXPECT_NE(LineWith(server.Output(), "on http://127.0.0.2:" + std::to_string(server.port())), "") << server.Output();
  httplib::Client client("127.0.0.2", server.port());
  auto answer = client.Get("/HotUpdateConfig.json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, ReadFile(tmp / "release/HotUpdateConfig.json"));
}

// Tests that the hot-patch answer comes gzip-compressed when asked, with an ETag, and that a
// client naming that ETag (strong or weak) gets 304 without a body, while another gets it all.
TEST(DevserverCommand, TheHotPatchAnswerIsCompressedAndRevalidated) {
  TempDir tmp;
  WriteFile(tmp / "release/HotUpdateConfig.json",
            Json{{"GameVer", "1.0"}, {"AllNormalAssets", Json::array()}, {"Padding", std::string(4000, 'p')}}.dump());
  RunningServer server(tmp / "release", {"--quiet"});
  ASSERT_TRUE(server.listening()) << server.Output();
  httplib::Client client("127.0.0.1", server.port());
  client.set_decompress(false);
  auto full = client.Post("/getBunble", {{"Accept-Encoding", "gzip"}}, "{}", "application/json");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->get_header_value("Content-Encoding"), "gzip");
  EXPECT_TRUE(full->body.starts_with("\x1f\x8b"));
  EXPECT_LT(full->body.size(), 1000u);
  const std::string etag = full->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  struct Case {
    std::string ifNoneMatch;
    int status;
  } cases[] = {{etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"\"other\"", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ifNoneMatch);
    auto again = client.Post("/getBunble", {{"If-None-Match", c.ifNoneMatch}}, "{}", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, c.status);
    EXPECT_EQ(again->get_header_value("ETag"), etag);
    EXPECT_EQ(again->body.empty(), c.status == 304);
  }
}

// Tests that --rate sends a body in pieces: the client holds part of it while the rest is still
// coming, and the whole arrives intact (seconds at this rate, whatever the machine's load).
TEST(DevserverCommand, RateSendsBodiesInPieces) {
  TempDir tmp;
  std::string bytes(24 * 1024, '\0');
  uint32_t state = TestSeed();
  for (auto& b : bytes) b = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  WriteFile(tmp / "release/Big_1.zip", bytes);
  WriteFile(tmp / "release/HotUpdateConfig.json",
            Json{{"AllNormalAssets", Json::array({{{"AssetName", "Big"}, {"FolderName", "Big_1.zip"}}})}}.dump());
  RunningServer server(tmp / "release", {"--rate", "8192", "--quiet"});
  ASSERT_TRUE(server.listening()) << server.Output();

  httplib::Client client("127.0.0.1", server.port());
  std::string got;
  std::vector<size_t> heldAtEachPiece;
  auto answer = client.Get("/Big_1.zip", [&](const char* data, size_t length) {
    got.append(data, length);
    heldAtEachPiece.push_back(got.size());
    return true;
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(got == bytes);
  ASSERT_FALSE(heldAtEachPiece.empty());
  EXPECT_LT(heldAtEachPiece.front(), bytes.size() / 2);
}

}  // namespace
}  // namespace ferry::test
