// Where the next attempt at an archive goes after each kind of failure, in each file-download
// mode: the attempts one folder's archive went through, read from the launcher's own log, against
// real main and backup servers and a real DNS-over-HTTPS route on loopback.

#include "tests/launch/launch_fixture.h"

#include <string>
#include <vector>

namespace ferry::test {
namespace {

enum class Fails { Archive, Lookup };

struct Case {
  const char* name;
  int mode;
  std::vector<Fails> faults;  // on the main server, in the order the requests meet them
  std::vector<std::string> attempts;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DownloadRouteTest : public LaunchFlowTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Both addresses name a host, so that the lookup route is a real lookup; the engine reaches
  // "localhost" through the system's resolver.
  void AddressArchivesByLocalhost() {
    HotUpdateConfig cfg;
    ASSERT_TRUE(HotUpdateConfig::Read(serverContent, cfg));
    for (auto& a : cfg.AllNormalAssets) {
      a.DownloadUrl = Base(server) + "/cdn/r1/{0}";
      a.DownloadUrl_Backup = Base(backup) + "/cdn/r1/{0}";
    }
    serverContent = cfg.ToCompactJson();
  }
  static std::string Base(const TestHttpServer& s) { return "http://localhost:" + std::to_string(s.port()); }

  // "engine main", "lookup backup", "https main"...: Config's attempts, in order.
  std::vector<std::string> ConfigAttempts(const std::string& folderName) const {
    auto address = [&](const std::string& url) {
      return url.find(":" + std::to_string(backup.port()) + "/") != std::string::npos ? "backup" : "main";
    };
    const std::string lookup = "[GameEntry] ReqeustResolveHots updateData=Config  isReTry ";
    const std::string https = "[GameEntry] DownLoadSingleZipFileByHttps Config ";
    const std::string engine = "[下载]: 开始下载：";
    std::vector<std::string> seen;
    for (const std::string& l : log.Texts()) {
      if (l.starts_with(lookup)) seen.push_back(std::string("lookup ") + (l.ends_with("True") ? "backup" : "main"));
      if (l.starts_with(https)) seen.push_back("https " + std::string(address(l.substr(https.size()))));
      // The HTTPS job says the same of the address the lookup gave.
      if (l.starts_with(engine + "http://localhost:") && l.find(folderName) != std::string::npos)
        seen.push_back("engine " + std::string(address(l)));
    }
    return seen;
  }
};

// Tests that each failure leads to the attempt the mode's table gives, answering every dialog
// with a retry.
TEST_P(DownloadRouteTest, EachFailureLeadsToTheNextRouteAndAddress) {
  const Case& c = GetParam();
  MakePackage(PackageCopy(), c.mode);
  HotUpdateConfig released = Publish(BaseContent());
  const std::string folderName = released.GetAssetHotUpdateData("Config")->FolderName;
  AddressArchivesByLocalhost();
  server.RouteJson("", "/resolve", [](const SeenRequest&) {
    return Json{{"Status", 0}, {"Answer", Json::array({{{"type", 1}, {"data", "127.0.0.1"}}})}};
  });
  for (Fails f : c.faults) {
    if (f == Fails::Archive) server.PushFault("/cdn/r1/" + folderName, Fault().Status(500));
    else server.PushFault("/resolve", Fault().Status(500));
  }
  StartLoadScene();
  for (size_t dialogs = 0; !GameHasStarted(); ++dialogs) {
    ASSERT_LE(dialogs, c.faults.size());
    ASSERT_TRUE(RunUntil([this] { return DialogOpen() || GameHasStarted(); }, 30)) << DialogText();
    if (DialogOpen()) Confirm();
  }
  EXPECT_EQ(ConfigAttempts(folderName), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadRouteTest,
    ::testing::Values(
        Case{"Disable_Engine", 0, {Fails::Archive}, {"engine main", "engine backup"}},
        Case{"Normal_Engine", 1, {Fails::Archive}, {"engine main", "lookup main", "https main"}},
        Case{"Normal_Lookup", 1, {Fails::Archive, Fails::Lookup}, {"engine main", "lookup main", "engine backup"}},
        Case{"Normal_Https", 1, {Fails::Archive, Fails::Archive},
             {"engine main", "lookup main", "https main", "engine backup"}},
        Case{"Always_Lookup", 2, {Fails::Lookup}, {"lookup main", "lookup backup", "https backup"}},
        Case{"Always_Https", 2, {Fails::Archive}, {"lookup main", "https main", "lookup backup", "https backup"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ferry::test
