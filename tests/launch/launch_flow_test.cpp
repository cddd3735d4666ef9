// The launcher from the "Load" scene to the game's first object, against real loopback servers,
// real archives made by the packer, real files and real code modules.

#include "tests/support/file_size_limit.h"
#include "tests/launch/launch_fixture.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ferry/net/md5.h"
#include "ferry/platform/code_signature.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"

namespace ferry::test {
namespace {

TEST_F(LaunchFlowTest, FirstInstallDownloadsVerifiesLoadsCodeAndStartsTheGame) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();

  EXPECT_NE(engine().FindObject("GameStart/made by module 42"), nullptr);  // the module's component ran
  HotUpdateConfig installed;
  ASSERT_TRUE(HotUpdateConfig::Read(ReadFile(data / "HotUpdateConfig.json"), installed));
  EXPECT_EQ(installed, released);
  EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json"), released.ToCompactJson());
  EXPECT_EQ(ReadFile(data / "Config/deep/levels.txt"), "levels v1");
  // The list names the folders of the copy just installed, not those of the package's, which has none.
  EXPECT_EQ(ReadFile(data / "AllPackData.txt"), "Config|HotUpdateDlls|NormalAsset|");
  // Cleared on a worker; the game does not wait for it.
  EXPECT_TRUE(RunUntil([&] { return fs::is_empty(data / "Temp"); }));
  EXPECT_EQ(ArchiveGets(server), 3u);
  ASSERT_NE(Last("hotpatch_finish"), nullptr);
  EXPECT_EQ(Last("hotpatch_finish")->data["needupdate"], "True");
  EXPECT_EQ(Last("hotpatch_json_success")->data["need_update"], "True");
  for (const char* e : {"gameStart", "hotpatch_start", "beginLoadConfig", "endLoadConfig", "beginUpdataSource",
                        "endUpdataSource"})
    EXPECT_EQ(Count(e), 1u) << e;
  EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[HotUpdate]: 初始化热更新结束！"));
}

TEST_F(LaunchFlowTest, ASecondRunFindsNothingToDownloadAndListsTheInstalledFolders) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts());

  // A new process: fresh engine and singletons, same data folder and servers.
  engine().Reset();
  events.clear();
  server.ClearRequests();
  InstallBridge();
  GlobalSDKAdapter::IsSDKInitSuccess = true;
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(ArchiveGets(server), 0u);
  EXPECT_EQ(Last("hotpatch_finish")->data["needupdate"], "False");
  EXPECT_EQ(ReadFile(data / "AllPackData.txt"), "Config|HotUpdateDlls|NormalAsset|");
  EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "与服务器版本相同，无需更新！"));
}

// A folder's file list can run to hundreds of thousands of files: the server copy, the local
// copy it matches and the configuration the code loader checks against hold the one list.
TEST_F(LaunchFlowTest, EveryCopyOfAFolderHoldsItsOneFileList) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  for (const bool update : {true, false}) {
    SCOPED_TRACE(update ? "update" : "nothing to download");
    if (update) StartLoadScene();
    else Relaunch();
    ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
    auto* handler = dynamic_cast<AppHotUpdateDownloadHandler*>(GameEntry::Instance()->curDownloadHandler());
    ASSERT_NE(handler, nullptr);
    const HotUpdateConfig* installed = HotUpdate::Instance()->installedConfig();
    ASSERT_NE(installed, nullptr);
    ASSERT_EQ(handler->serverHotUpdateConfig.AllNormalAssets.size(), 3u);
    for (const AssetHotUpdateData& folder : handler->serverHotUpdateConfig.AllNormalAssets) {
      SCOPED_TRACE(folder.AssetName);
      ASSERT_FALSE(folder.MD5Codes.empty());
      EXPECT_EQ(&installed->GetAssetHotUpdateData(folder.AssetName)->MD5Codes[0], &folder.MD5Codes[0]);
      const AssetHotUpdateData* local = handler->persistantHotUpdateConfig.GetAssetHotUpdateData(folder.AssetName);
      // The package copy lists no folder; after the update the local copy lists them all.
      EXPECT_EQ(local != nullptr, !update);
      if (local) {
        EXPECT_EQ(&local->MD5Codes[0], &folder.MD5Codes[0]);
      }
    }
  }
}

TEST_F(LaunchFlowTest, AFailedQueryIsRetriedOnTheBackupServer) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  server.PushFault("/getBunble", Fault().Status(500));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T586");
  EXPECT_EQ(Count("failLoadConfig"), 1u);
  EXPECT_EQ(Count("hotpatch_json_fail"), 1u);
  Confirm();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(backup.Count("POST", "/getBunble"), 1u);
}

TEST_F(LaunchFlowTest, ServerCopiesWhoseNamesLeaveTheDataFolderAreDamaged) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  fs::create_directories(dir / "outside");
  WriteFile(dir / "outside/keep.txt", "precious");
  const std::vector<std::function<void(HotUpdateConfig&)>> damage = {
      [](HotUpdateConfig& c) { c.AllNormalAssets[0].AssetName = "../outside"; },
      [](HotUpdateConfig& c) { c.AllNormalAssets[0].MD5Codes.Edit(0).fileName = "../../outside/keep.txt"; },
      [](HotUpdateConfig& c) { c.AllNormalAssets.push_back(c.AllNormalAssets[0]); },
  };
  for (size_t i = 0; i < damage.size(); ++i) {
    SCOPED_TRACE(i);
    engine().Reset();
    log.Clear();
    HotUpdateConfig bad = released;
    damage[i](bad);
    serverContent = bad.ToCompactJson();
    StartLoadScene();
    ASSERT_TRUE(RunUntilDialog());
    EXPECT_EQ(DialogText(), "T586");
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: 读取的服务器配置表解析失败!"));
    EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "precious");
  }
}

TEST_F(LaunchFlowTest, ADamagedFileSendsOnlyItsFolderBackAfterTheDialog) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  // The listed digest of one file is wrong once: the archive holds other bytes than listed.
  HotUpdateConfig cfg;
  ASSERT_TRUE(HotUpdateConfig::Read(serverContent, cfg));
  File2MD5Code& victim = cfg.GetAssetHotUpdateData("Config")->MD5Codes.Edit(0);
  const std::string rightDigest = victim.md5Code;
  victim.md5Code = std::string(32, '0');
  serverContent = cfg.ToCompactJson();
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T584\nConfig: file balance.json does not match its MD5");
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "MD5码检验不通过！cur:" + rightDigest));
  EXPECT_FALSE(fs::exists(data / "HotUpdateConfig.json") &&
               ReadFile(data / "HotUpdateConfig.json") == serverContent);  // not installed
  size_t before = ArchiveGets(server);
  // The list was wrong, not the archive: the same bytes come again and still fail; mend the list
  // as a server operator would, then confirm.
  victim.md5Code = rightDigest;
  serverContent = cfg.ToCompactJson();
  Confirm();
  ASSERT_TRUE(RunUntilDialog());  // verification runs against the copy read at the query
  EXPECT_EQ(ArchiveGets(server) - before, 1u);  // only "Config" came again
  EXPECT_EQ(Count("beginUpdataSource"), 2u);
}

TEST_F(LaunchFlowTest, NotEnoughSpaceStopsBeforeAnyTransfer) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  HotUpdateConfig cfg;
  ASSERT_TRUE(HotUpdateConfig::Read(serverContent, cfg));
  cfg.AllNormalAssets[0].AssetSize = int64_t{1} << 50;  // a petabyte
  serverContent = cfg.ToCompactJson();
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T578");
  EXPECT_EQ(ArchiveGets(server), 0u);
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
}

// Tests that a download the disk cannot hold ends in the storage dialog, not the network one,
// and that its cause reaches the log.
TEST_F(LaunchFlowTest, AFullDiskDuringADownloadShowsTheStorageDialog) {
  MakePackage(PackageCopy(), /*dnsMode=*/0);
  HotUpdateConfig released = Publish(BaseContent());
  const auto* code = released.GetAssetHotUpdateData("HotUpdateDlls");
  ASSERT_NE(code, nullptr);
  const uint64_t limit = 16 * 1024;
  ASSERT_GT(fs::file_size(dir / "releases/r1" / code->FolderName), limit) << "the code archive must not fit";
  // From here on no file of this process grows past the limit, as on a full disk.
  bool dialog;
  {
    FileSizeLimit full(limit);
    StartLoadScene();
    dialog = RunUntilDialog();
  }
  ASSERT_TRUE(dialog);
  EXPECT_EQ(DialogText(), "T578");
  EXPECT_TRUE(log.Contains(std::string(std::strerror(EFBIG))));
  ASSERT_NE(Last("hotpatch_download_fail"), nullptr);
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
  EXPECT_EQ(Count("hotpatch_finish"), 1u);
}

// Ways the data folder refuses the temporary file of an archive, and the cause each names.
struct UnwritableData {
  const char* name;
  std::function<void(const fs::path& data)> make;
  int cause;  // errno
  std::string folder;  // the first folder that cannot be stored
};

void PrintTo(const UnwritableData& d, std::ostream* os) { *os << d.name; }

class UnwritableDataTest : public LaunchFlowTest, public ::testing::WithParamInterface<UnwritableData> {};

// Tests that a data folder that cannot take an archive's temporary file ends in a dialog that
// names storage that cannot be written, with the cause, not the free-space dialog (more room
// would not help) nor the network one, and without a transfer.
TEST_P(UnwritableDataTest, ATemporaryFileThatCannotBeWrittenNamesTheStorage) {
  MakePackage(PackageCopy(), /*dnsMode=*/0);
  Publish(BaseContent());
  GetParam().make(data);
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  const std::string cause = std::strerror(GetParam().cause);
  EXPECT_TRUE(DialogText().starts_with("游戏数据无法写入存储。\nThe game's data cannot be written to storage: ")) << DialogText();
  EXPECT_NE(DialogText().find(cause), std::string::npos) << DialogText();
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: " + GetParam().folder + " cannot be stored: "));
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, cause));
  EXPECT_EQ(Count("hotpatch_download_fail"), 1u);
  EXPECT_EQ(server.Count("GET", "/cdn/r1/" + GetParam().folder + "_1.zip"), 0u);
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableDataTest,
    ::testing::Values(
        // A folder where the code archive's temporary file belongs. Its HEAD has answered before
        // the folder starts, so the folder fails as soon as it starts.
        UnwritableData{"AFolderInTheFilesPlace",
                       [](const fs::path& data) { fs::create_directories(data / "Temp/HotUpdateDlls.temp/inside"); },
                       EISDIR, "HotUpdateDlls"},
        // A file where the folder of the temporary files belongs.
        UnwritableData{"AFileInTheTempFoldersPlace",
                       [](const fs::path& data) {
                         fs::create_directories(data);
                         std::ofstream(data / "Temp") << "not a folder";
                       },
                       ENOTDIR, "Config"}),
    [](const ::testing::TestParamInfo<UnwritableData>& info) { return std::string(info.param.name); });

// Tests that an archive address the server does not know is named with the status right after
// the failure's own line, so that a wrong DownloadUrl template shows as such, not as a network fault.
TEST_F(LaunchFlowTest, AnArchiveAnsweredWithAnErrorStatusIsNamedWithTheStatus) {
  MakePackage(PackageCopy(), /*dnsMode=*/0);
  HotUpdateConfig released = Publish(BaseContent());
  const std::string configZip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  server.SetFault(configZip, Fault().Status(404));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T582");
  const auto lines = log.Texts();
  auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[GameEntry]: 当前资源Config下载失败！err: ");
  });
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(*(failed + 1), "[GameEntry]: the archive of Config at " + server.Url(configZip) +
                               " was answered with HTTP status 404: the server has no file there; check the folder's "
                               "DownloadUrl (\"{0}\" stands for its FolderName)");
}

TEST_F(LaunchFlowTest, EngineTransportFailureThenRetryOnTheBackupAddress) {
  MakePackage(PackageCopy(), /*dnsMode=*/0);
  HotUpdateConfig released = Publish(BaseContent());
  const std::string configZip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  server.SetFault(configZip, Fault().Status(500));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T582");
  ASSERT_NE(Last("hotpatch_download_fail"), nullptr);
  EXPECT_EQ(Last("hotpatch_download_fail")->data["retry_time"], "1");
  Confirm();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry]: 切换CDN重试下载当前资源Config"));
  EXPECT_EQ(backup.Count("GET", configZip), 1u);
}

TEST_F(LaunchFlowTest, NormalModeRetriesThroughTheLookupAndTheHttpsJob) {
  MakePackage(PackageCopy(), /*dnsMode=*/1);
  HotUpdateConfig released = Publish(BaseContent());
  const std::string configZip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  server.PushFault(configZip, Fault().Status(500));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  Confirm();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry] ReqeustResolveHots updateData=Config  isReTry False"));
  bool sawUserAgent = false;
  for (const auto& r : server.Requests())
    sawUserAgent |= r.path == configZip && r.Header("User-Agent") == "HttpDNS-Safe-Test";
  EXPECT_TRUE(sawUserAgent);
}

TEST_F(LaunchFlowTest, AlwaysModeBoundsFailedLookupsWithTheDownloadDialog) {
  MakePackage(PackageCopy(), /*dnsMode=*/2);
  Publish(BaseContent());
  // Every download needs a lookup; the service says no.
  AddressArchivesByHost();
  server.RouteJson("", "/resolve", [](const SeenRequest&) { return Json{{"Status", 3}}; });
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog(60));
  EXPECT_EQ(DialogText(), "T582");
  EXPECT_EQ(server.Count("POST", "/resolve") + server.Count("GET", "/resolve"), 3u);
}

TEST_F(LaunchFlowTest, ABrokenPackageCopyStopsWithAQuitDialog) {
  MakePackage(PackageCopy());
  WriteFile(package / "assets/HotUpdateConfig.json", "{not json");
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: 包体文件已损坏！(解析失败) : {not json"));
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
}

TEST_F(LaunchFlowTest, AMissingChosenLanguageFallsBackToEnglish) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  Framework::Adapter::GlobalSDK::GlobalPrefersAdapter::SetPrefers_Int("locallanguage", 1);  // CN.json, not shipped
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts());
  EXPECT_TRUE(log.Contains("CN.json unusable, falling back to EN.json"));
  EXPECT_TRUE(Dialog()->isInit());
}

TEST_F(LaunchFlowTest, AnEntryBundleThatCannotBeReadEndsWithAQuitDialog) {
  MakePackage(PackageCopy());
  Content content = BaseContent();
  content["NormalAsset"]["gameentry_assets.unity3d"] = "not a bundle";
  Publish(content);
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: 起始ab包资源加载失败! err: "));
  EXPECT_NE(DialogText().find("The game could not be loaded"), std::string::npos);
}

// ---- the code loader's checks ----

class CodeLoaderTest : public LaunchFlowTest {
 protected:
  // Code in the package; optionally a copy of HotUpdate.dll in the data folder.
  void SetUpCode() {
    MakePackage(PackageCopy());
    const Content content = BaseContent();
    for (const auto& [rel, bytes] : content.at("HotUpdateDlls")) WriteFile(package / "assets/HotUpdateDlls" / rel, bytes);
    Download::Instance();  // the loader fetches through the download manager
  }
  bool Load() {
    bool done = false;
    HotUpdate::Instance()->Init(true, [&] { done = true; });
    RunUntil([&] { return done || log.Contains(platform::LogLevel::Error, "[HotUpdate]"); }, 10);
    return done;
  }
  HotUpdateConfig Listing(const std::string& md5) {
    HotUpdateConfig c = PackageCopy();
    AssetHotUpdateData& code = c.AddNewAssetHotUpdateData("HotUpdateDlls");
    code.MD5Codes.push_back(File2MD5Code("HotUpdate.dll", md5));
    return c;
  }
};

TEST_F(CodeLoaderTest, PackageCodeLoads) {
  SetUpCode();
  EXPECT_TRUE(Load());
}

TEST_F(CodeLoaderTest, DataFolderCodeMustBeListedWithItsDigest) {
  SetUpCode();
  const std::string module = Bytes(FERRY_TEST_GAME_MODULE);
  WriteFile(data / "HotUpdateDlls/HotUpdate.dll", module);
  const std::string good = MD5::GetMD5HashFromFile((data / "HotUpdateDlls/HotUpdate.dll").string());
  struct Case {
    const char* what;
    std::optional<HotUpdateConfig> installed;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"unlisted", PackageCopy(), false},
      {"wrong digest", Listing(std::string(32, 'a')), false},
      {"listed", Listing(good), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    HotUpdate::Instance()->SetInstalledConfig(*c.installed);
    EXPECT_EQ(Load(), c.loads);
    EXPECT_EQ(log.Contains(platform::LogLevel::Error, "[HotUpdate]: refused to load code"), !c.loads);
  }
}

TEST_F(CodeLoaderTest, WithASigningKeyEveryCodeFileNeedsItsSignature) {
  SetUpCode();
  std::string privateKey, publicKey;
  ASSERT_TRUE(platform::GenerateEd25519KeyPair(privateKey, publicKey));
  platform::DeploymentSettings s = platform::Settings();
  s.codeSigningPublicKey = publicKey;
  platform::InstallDeploymentSettings(s);
  EXPECT_FALSE(Load());  // nothing is signed yet
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "HotUpdate.dll has no signature"));
  const Content content = BaseContent();
  for (const auto& [rel, bytes] : content.at("HotUpdateDlls")) {
    auto sig = platform::SignEd25519(privateKey, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    WriteFile(package / "assets/HotUpdateDlls" / (rel + ".sig"), std::string(sig.begin(), sig.end()));
  }
  log.Clear();
  EXPECT_TRUE(Load());
  // A signature of other bytes does not do.
  WriteFile(package / "assets/HotUpdateDlls/M3.dll.sig", ReadFile(package / "assets/HotUpdateDlls/M2.dll.sig"));
  WriteFile(package / "assets/HotUpdateDlls/M3.dll", "tampered");
  log.Clear();
  EXPECT_FALSE(Load());
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "M3.dll has no valid signature"));
}

}  // namespace
}  // namespace ferry::test
