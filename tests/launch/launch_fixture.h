/*
 * Sets up process-wide launcher state and drives the launcher from its load scene frame by frame.
 * SetUp points the settings at two HTTP servers; a test then calls MakePackage for what ships with
 * the app and Publish for what the servers offer, and starts the load scene. serverContent links
 * the two sides: Publish fills it, a test may damage it, and the query handler sends whatever it
 * holds when a request arrives. Waiting helpers step frames until the game starts or a dialog
 * opens, and the counting helpers then look at recorded events and requests.
 */
#pragma once
// A whole launcher on loopback for tests: a package folder, a data folder, releases made by the
// packer and served by real HTTP servers (hot-patch query and archives, plus a backup), and an
// SDK bridge that records analytics. Tests load the "Load" scene and step frames.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/boot.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/hot_update.h"
#include "ferry/launch/hot_update_config.h"
#include "ferry/launch/launcher_scenes.h"
#include "ferry/net/download.h"
#include "ferry/net/md5.h"
#include "ferry/platform/application.h"
#include "ferry/platform/asset_bundle.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/json.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/bridge/nimbo_webgl.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/pack/pack.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {

namespace fs = std::filesystem;
using namespace Framework::Inner;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;
using platform::Json;

constexpr const char* kPassword = "Ferry#01";

struct LoggedEvent {
  std::string name;
  Json data;
};

// The bridge does not own the vector it records into, so the vector must outlive it. The "game1"
// it returns is the same string that names the server entries in ConfigureLauncher.
class AnalyticsBridge : public NimboWebGL {
 public:
  explicit AnalyticsBridge(std::vector<LoggedEvent>* events) : events_(events) {}
  NimboNS::NString getCgi() override { return std::string("game1"); }
  NimboNS::NString getPuid() override { return std::string("puid-7"); }
  void logCustomEvent(const NimboNS::NString& name, const std::optional<NimboNS::JsonMap>& data) override {
    events_->push_back({name.value_or(""), data ? Json(*data) : Json()});
  }
  // Read back, as a bridge that takes maps would see it.
  void logCustomEventJson(const NimboNS::NString& name, NimboNS::JsonMapText data) override {
    NimboBase::logCustomEventJson(name, std::move(data));
  }

 private:
  std::vector<LoggedEvent>* events_;
};

inline std::string Bytes(const char* path) { return ReadFile(path); }

// Asset name -> relative file -> bytes.
using Content = std::map<std::string, std::map<std::string, std::string>>;

// The holder's bridge becomes a fresh AnalyticsBridge recording into events.
inline void InstallAnalyticsBridge(std::vector<LoggedEvent>* events) {
  NimboNS::NimboSdk::ResetForTesting();
  NimboNS::NimboSdk::SetFactory([events]() -> std::unique_ptr<NimboNS::NimboBase> {
    NimboNS::NimboBase::InitCallbackManager();
    return std::make_unique<AnalyticsBridge>(events);
  });
}

// Everything the host would set up, for a launcher whose hot-patch servers are at these bases.
inline void ConfigureLauncher(const fs::path& data, const fs::path& package, const std::string& serverBase,
                              const std::string& backupBase, std::vector<LoggedEvent>* events) {
  // Nothing here needs the fixture, so the soak test's child process calls this too, on folders
  // and a server that its parent owns.
  fs::create_directories(data);
  platform::ApplicationConfig app;
  app.dataPath = data.string();
  app.packagePath = package.string();
  platform::Application::Configure(app);
  platform::RegisterLocalWebTransports();
  platform::net::RegisterHttpWebTransports();

  platform::DeploymentSettings s;
  s.envInfos = {{"game1", serverBase, ""}};
  s.envInfosBeifen = {{"game1", backupBase, ""}};
  // Must equal the password Publish packs with, or the downloaded archives would not open.
  s.zipPassword = kPassword;
  // These eight names must match the M files that BaseContent writes in its loop.
  s.aotMetaAssemblyNames = {"M0.dll", "M1.dll", "M2.dll", "M3.dll", "M4.dll", "M5.dll", "M6.dll", "M7.dll"};
  // The lookup test counts on this limit: it expects exactly 3 requests to "/resolve" before the
  // download dialog.
  s.httpDnsLookupFailureLimit = 3;
  platform::InstallDeploymentSettings(s);

  InstallAnalyticsBridge(events);
  GlobalSDKAdapter::ResetForTesting();
  // Set after the reset, so that the reset cannot undo it.
  GlobalSDKAdapter::IsSDKInitSuccess = true;
  InstallFacadeIdentity();
  RegisterLauncherScenes();
}

class LaunchFlowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data = dir / "data";
    package = dir / "package";
    ConfigureLauncher(data, package, server.Url(""), backup.Url(""), &events);
    // Both servers offer the same releases and the same answer, so a retry on the backup can
    // finish the update by itself.
    for (auto* srv : {&server, &backup}) {
      srv->ServeFolder("/cdn", (dir / "releases").string());
      srv->Route("POST", "/getBunble", [this](const SeenRequest&) {
        TestResponse r;
        // "content" carries the configuration as a string of JSON text inside the JSON answer, not
        // as a nested object, so a test can also send text that does not parse.
        r.body = Json{{"state", {{"code", 0}, {"msg", "success"}}},
                      {"data", {{"content", serverContent}, {"gameVersion", "1.0"}}}}
                     .dump();
        return r;
      });
    }
  }

  void InstallBridge() { InstallAnalyticsBridge(&events); }

  void TearDown() override {
    // The bridge points at the events member, so it is dropped while the fixture is still alive.
    NimboNS::NimboSdk::ResetForTesting();
    GlobalSDKAdapter::ResetForTesting();
    EngineTest::TearDown();
  }

  // Three asset folders, hence three archives on a first install. The config argument changes only
  // the files under "Config": "v2" gives "v2" in balance.json and "levels v2" in deep/levels.txt,
  // and leaves the other two folders' content as it was.
  Content BaseContent(const std::string& config = "v1") const {
    Content c;
    Json start = {{"name", "GameStart"},
                  {"children", Json::array({{{"name", "Probe"}, {"components", Json::array({{{"type", "ModuleComponent"}}})}}})}};
    auto bundle = platform::AssetBundle::Write("gameentry_assets", {start});
    c["NormalAsset"]["gameentry_assets.unity3d"] = std::string(bundle.begin(), bundle.end());
    c["HotUpdateDlls"]["HotUpdate.dll"] = Bytes(FERRY_TEST_GAME_MODULE);
    for (int i = 0; i < 8; ++i) c["HotUpdateDlls"]['M' + std::to_string(i) + ".dll"] = Bytes(FERRY_TEST_META);
    c["Config"]["balance.json"] = config;
    c["Config"]["deep/levels.txt"] = "levels " + config;
    return c;
  }

  // Packs content into releases/<name> and makes it what "/getBunble" hands out.
  HotUpdateConfig Publish(const Content& content, const std::string& name = "r1",
                          const std::optional<fs::path>& previous = std::nullopt) {
    fs::path src = dir / ("content-" + name);
    // Files left by an earlier Publish under the same name would otherwise be packed again.
    fs::remove_all(src);
    for (const auto& [asset, files] : content)
      for (const auto& [rel, bytes] : files) WriteFile(src / asset / rel, bytes);
    tools::PackOptions o;
    o.contentDir = src;
    o.outputDir = dir / "releases" / name;
    o.password = kPassword;
    o.previousConfig = previous;
    o.gameVer = "1.0";
    o.gameVerInnerCode = 100;
    o.shopVer = 1;
    // The packer's "{0}" stays in the address and stands for the archive's FolderName: release r1
    // with Config_1.zip is fetched from /cdn/r1/Config_1.zip, which is releases/r1/Config_1.zip on
    // disk.
    o.downloadUrl = server.Url("/cdn/" + name + "/{0}");
    o.downloadUrlBackup = backup.Url("/cdn/" + name + "/{0}");
    std::string why;
    auto result = tools::Pack(o, nullptr, &why);
    // A failed pack is recorded but does not stop the test; the caller then gets an empty
    // configuration.
    EXPECT_TRUE(result) << why;
    serverContent = ReadFile(o.outputDir / "HotUpdateConfig.json");
    return result ? result->serverConfig : HotUpdateConfig{};
  }

  void MakePackage(const HotUpdateConfig& packageCopy, int dnsMode = 0) {
    WriteFile(package / "assets/HotUpdateConfig.json", packageCopy.ToIndentedJson());
    // dnsMode reaches file downloads only; the other lookups stay at 0. Mode 0 also switches the
    // whole feature off.
    Json dns = {{"QuerySchem", server.Url("/resolve?name=")},
                {"httpDNSEnable", dnsMode != 0},
                {"httpDNSType_FileDownload", dnsMode},
                {"httpDNSType_GetBundle", 0},
                {"httpDNSType_GetToken", 0},
                {"httpDNSType_ClientSocket", 0}};
    WriteFile(package / "assets/HttpDNSConfig.json", dns.dump());
    Json items = Json::array();
    // Each text repeats its key's number, so a test can tell which dialog opened: SYSTEM_586 shows
    // as "T586".
    for (int k = 530; k <= 590; ++k) items.push_back({{"key", std::string("SYSTEM_").append(std::to_string(k))}, {"value", 'T' + std::to_string(k)}});
    items.push_back({{"key", "GENERAL_BTN_1"}, {"value", "Contact Us"}});
    WriteFile(package / "assets/Localization/EN.json",
              Json{{"FontName", "Sans"}, {"FontSizeRate", 1.0}, {"items", items}, {"colorPalette", Json::array()}}.dump());
  }

  // Versions equal those Publish uses, but no folder is listed, so a first run has every folder to
  // download.
  static HotUpdateConfig PackageCopy(int shopVer = 1) {
    HotUpdateConfig c;
    c.GameVer = "1.0";
    c.GameVerInnerCode = 100;
    c.ShopVer = shopVer;
    return c;
  }

  void StartLoadScene() { engine().LoadScene(kLoadSceneName); }

  // A new process of the app: a fresh engine, singletons, events and log on the same folders and
  // servers; the load scene starts again.
  void Relaunch() {
    // The engine goes first, so events recorded while it shuts down are cleared too. The servers'
    // request lists are kept: a test that counts downloads after this must clear them or subtract.
    engine().Reset();
    events.clear();
    log.Clear();
    InstallBridge();
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    StartLoadScene();
  }

  // The server copy's archive addresses name a host, so that every download needs a lookup.
  void AddressArchivesByHost() {
    HotUpdateConfig cfg;
    // Needs an earlier Publish under the default name, since the new addresses point into r1.
    ASSERT_TRUE(HotUpdateConfig::Read(serverContent, cfg));
    for (auto& a : cfg.AllNormalAssets) {
      a.DownloadUrl = "http://cdn.ferry.test:" + std::to_string(server.port()) + "/cdn/r1/{0}";
      // The backup address names the same host, so a retry cannot avoid the lookup.
      a.DownloadUrl_Backup = a.DownloadUrl;
    }
    serverContent = cfg.ToCompactJson();
  }

  PopoutHintForm* Dialog() const { return PopoutHintForm::Instance(); }
  bool DialogOpen() const { return Dialog() && Dialog()->gameObject()->activeSelf(); }
  std::string DialogText() const { return DialogOpen() && Dialog()->contentText ? Dialog()->contentText->text : ""; }

  bool RunUntilGameStarts(double seconds = 30) {
    bool ok = RunUntil([] { return GameHasStarted(); }, seconds);
    if (!ok) DumpLog();
    return ok;
  }
  // What the launcher said, when a wait fails.
  void DumpLog() const {
    auto lines = log.Texts();
    // Keeps the last 40 lines: 100 lines start at index 60. The comparison comes first because the
    // unsigned subtraction would wrap for a shorter log.
    size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
    std::string all;
    for (size_t i = from; i < lines.size(); ++i) all += lines[i] + "\n";
    ADD_FAILURE() << "last log lines:\n" << all;
  }
  // Steps until a dialog is open (or the game started, which is a failure here).
  bool RunUntilDialog(double seconds = 30) {
    // A started game ends the wait early instead of using up the timeout; the second DialogOpen
    // turns that case into false.
    bool ok = RunUntil([this] { return DialogOpen() || GameHasStarted(); }, seconds) && DialogOpen();
    if (!ok) DumpLog();
    return ok;
  }
  // Call only after RunUntilDialog succeeded, as there may be no dialog object before.
  void Confirm() { Dialog()->OnClickConfirmBtn(); }

  size_t Count(const std::string& event) const {
    size_t n = 0;
    for (const auto& e : events) n += e.name == event;
    return n;
  }
  // Null when no such event was recorded. The pointer goes stale once another event is added or
  // Relaunch clears the list.
  const LoggedEvent* Last(const std::string& event) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->name == event) return &*it;
    return nullptr;
  }
  // Counts requests, not archives: a resumed or repeated download adds one each time, while HEAD
  // requests are left out.
  size_t ArchiveGets(const TestHttpServer& s) const {
    size_t n = 0;
    for (const auto& r : s.Requests()) n += r.method == "GET" && r.path.ends_with(".zip");
    return n;
  }

  // Declared first and so destroyed last, after the servers that serve files from it.
  TempDir dir;
  fs::path data, package;
  TestHttpServer server;
  TestHttpServer backup;
  std::vector<LoggedEvent> events;
  std::string serverContent;
};

}  // namespace ferry::test
