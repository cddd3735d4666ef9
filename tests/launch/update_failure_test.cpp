// Updates that cannot be completed: archives that do not unpack or do not verify, and code that
// is refused. Each ends in a bounded number of rounds with a dialog that names what failed, and
// never records an update that did not install.

#include "tests/support/idle_workers.h"
#include "tests/support/zip_fixture.h"
#include "tests/launch/launch_fixture.h"

#include <cstdlib>

#include "ferry/platform/code_signature.h"
#include "ferry/ui/hot_update_form.h"

namespace ferry::test {
namespace {

class UpdateFailureTest : public LaunchFlowTest {
 protected:
  // Replaces the released archive of asset with one that Info-ZIP makes from files.
  void RepackWithInfoZip(const HotUpdateConfig& released, const std::string& asset,
                         const std::map<std::string, std::string>& files, const std::string& flags) {
    const fs::path src = dir / ("repack-" + asset);
    fs::remove_all(src);
    for (const auto& [rel, bytes] : files) WriteFile(src / rel, bytes);
    const fs::path zip = dir / "releases/r1" / released.GetAssetHotUpdateData(asset)->FolderName;
    fs::remove(zip);
    const std::string command = "cd '" + src.string() + "' && zip -q -r " + flags + " '" + zip.string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void UseSettings(const std::function<void(platform::DeploymentSettings&)>& change) {
    platform::DeploymentSettings s = platform::Settings();
    change(s);
    platform::InstallDeploymentSettings(s);
  }
  size_t Gets(const HotUpdateConfig& released, const std::string& asset) const {
    return server.Count("GET", "/cdn/r1/" + released.GetAssetHotUpdateData(asset)->FolderName);
  }
  bool CancelShown() const { return Dialog()->cancelBtnObj && Dialog()->cancelBtnObj->activeSelf(); }
  // Steps to the next dialog, noting whether the hint ever said that unpacking was done.
  bool RunUntilDialogWatchingTheHint() {
    return RunUntil([this] {
             if (auto* form = HotUpdateForm::Instance(); form && form->hintText) saidUnpacked |= form->hintText->text == "T580";
             return DialogOpen() || GameHasStarted();
           },
                    30) &&
           DialogOpen();
  }
  void Quit() {
    Dialog()->OnClickCancelBtn();
    Step();
  }

  bool saidUnpacked = false;
};

// Tests that an archive whose files do not match the list is downloaded again only a bounded
// number of times, then the player chooses: Retry starts another bounded series, Quit ends the
// process with a failure status and leaves the update unrecorded.
TEST_F(UpdateFailureTest, ATamperedArchiveStopsAfterTheBoundWithRetryOrQuit) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  // As long as the listed file, so that only its digest tells.
  RepackWithInfoZip(released, "Config", {{"balance.json", "t1"}, {"deep/levels.txt", "levels v1"}},
                    std::string("-P '") + kPassword + "'");
  const std::string cause = "Config: file balance.json does not match its MD5";
  StartLoadScene();
  for (int series = 1; series <= 2; ++series) {
    SCOPED_TRACE(series);
    for (int round = 1; round < 3; ++round) {
      ASSERT_TRUE(RunUntilDialog());
      EXPECT_EQ(DialogText(), "T584\n" + cause);
      EXPECT_FALSE(CancelShown());
      Confirm();
    }
    ASSERT_TRUE(RunUntilDialog());
    EXPECT_EQ(DialogText(), "T582\n" + cause);
    EXPECT_TRUE(CancelShown());
    EXPECT_EQ(Gets(released, "Config"), 3u * series);
    if (series == 1) Confirm();  // Retry
  }
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: stopped re-downloading after 3 failed rounds: " + cause));
  Quit();
  EXPECT_TRUE(engine().QuitRequested());
  EXPECT_EQ(engine().ExitStatus(), AppHotUpdateDownloadHandler::kExitUpdateFailed);
  EXPECT_FALSE(fs::exists(data / "HotUpdateConfig.json") && ReadFile(data / "HotUpdateConfig.json") == serverContent);
  ASSERT_NE(Last("hotpatch_finish"), nullptr);
  EXPECT_EQ(Last("hotpatch_finish")->data["is_success"], "False");
}

// Tests that an archive the configured password does not open (made with another password, or
// with no password configured) is fetched afresh once, then stops the update as a release fault:
// its cause in the log and the dialog, the other folders left as they are, nothing of the folder
// left half-written, and the update-failed status on quitting.
class PasswordRefusalTest : public UpdateFailureTest,
                            public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(PasswordRefusalTest, AnArchiveThePasswordDoesNotOpenIsFetchedOnceMoreThenStopsTheUpdate) {
  {
    const std::string packedWith = GetParam().first;  // Info-ZIP's password
    const std::string configured = GetParam().second;  // zipPassword
    MakePackage(PackageCopy());
    Content content = BaseContent();
    HotUpdateConfig released = Publish(content);
    // Made again until no header of it passes the configured password's check byte by chance.
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 64);
      RepackWithInfoZip(released, "Config", content["Config"], "-P '" + packedWith + "'");
      if (configured.empty() ||
          EveryEntryRefusesPassword(dir / "releases/r1" / released.GetAssetHotUpdateData("Config")->FolderName,
                                    configured))
        break;
    }
    if (configured.empty()) {
      // Only Config is encrypted, so that it alone stops the update.
      for (const char* other : {"NormalAsset", "HotUpdateDlls"}) RepackWithInfoZip(released, other, content[other], "");
    }
    UseSettings([&](platform::DeploymentSettings& s) { s.zipPassword = configured; });
    StartLoadScene();
    ASSERT_TRUE(RunUntilDialogWatchingTheHint());
    EXPECT_TRUE(DialogText().starts_with("T584\nConfig: unpacking failed: the password does not open the archive: "))
        << DialogText();
    EXPECT_FALSE(log.Contains("balance.json校验通过") || log.Contains("balance.jsonMD5码检验不通过"));  // not hashed
    Confirm();
    ASSERT_TRUE(RunUntilDialogWatchingTheHint());
    EXPECT_EQ(DialogText(),
              "更新无法安装，请联系客服。\nThe update cannot be installed: the archive of Config cannot be opened with the "
              "configured password.");
    EXPECT_FALSE(CancelShown());
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error,
                             "[GameEntry]: the update stops: the archive of Config cannot be opened with the configured "
                             "password (zipPassword): unpacking failed: the password does not open the archive: "));
    EXPECT_EQ(Gets(released, "Config"), 2u);
    EXPECT_EQ(Gets(released, "NormalAsset"), 1u);
    EXPECT_EQ(Gets(released, "HotUpdateDlls"), 1u);
    EXPECT_EQ(ReadFile(data / "NormalAsset/gameentry_assets.unity3d"), content["NormalAsset"]["gameentry_assets.unity3d"]);
    EXPECT_FALSE(fs::exists(data / "Config"));
    EXPECT_FALSE(saidUnpacked);
    EXPECT_FALSE(log.Contains("T582"));
    Confirm();
    EXPECT_TRUE(engine().QuitRequested());
    EXPECT_EQ(engine().ExitStatus(), AppHotUpdateDownloadHandler::kExitUpdateFailed);
    EXPECT_FALSE(fs::exists(data / "HotUpdateConfig.json") && ReadFile(data / "HotUpdateConfig.json") == serverContent);
  }
}

INSTANTIATE_TEST_SUITE_P(AnotherPasswordOrNone, PasswordRefusalTest,
                         ::testing::Values(std::pair<std::string, std::string>("Other#99", kPassword),
                                           std::pair<std::string, std::string>(kPassword, "")));

// Tests that an Info-ZIP archive without folder entries installs, nested folders included.
TEST_F(UpdateFailureTest, AnArchiveWithoutFolderEntriesInstalls) {
  MakePackage(PackageCopy());
  Content content = BaseContent();
  content["Config"]["sub2/deep/f017.bin"] = "deep";
  HotUpdateConfig released = Publish(content);
  RepackWithInfoZip(released, "Config", content["Config"], std::string("-D -P '") + kPassword + "'");
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(ReadFile(data / "Config/sub2/deep/f017.bin"), "deep");
  EXPECT_EQ(ReadFile(data / "Config/deep/levels.txt"), "levels v1");
  EXPECT_EQ(Gets(released, "Config"), 1u);
}

// Tests that code which verifies as files but is refused as code leaves the installed copy as it
// was, says which file and why, and ends with a failure status.
TEST_F(UpdateFailureTest, RefusedCodeLeavesThePreviousCopyInstalled) {
  std::string privateKey, publicKey;
  ASSERT_TRUE(platform::GenerateEd25519KeyPair(privateKey, publicKey));
  UseSettings([&](platform::DeploymentSettings& s) { s.codeSigningPublicKey = publicKey; });
  auto sign = [&](const std::string& bytes) {
    auto sig = platform::SignEd25519(privateKey, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return std::string(sig.begin(), sig.end());
  };
  MakePackage(PackageCopy());
  Content content = BaseContent();
  std::map<std::string, std::string> signatures;
  for (const auto& [rel, bytes] : content["HotUpdateDlls"]) signatures[rel + ".sig"] = sign(bytes);
  content["HotUpdateDlls"].merge(signatures);
  Publish(content);
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  const std::string installed = ReadFile(data / "HotUpdateConfig.json");

  // The next release changes the game's code but keeps the old signature.
  content["HotUpdateDlls"]["HotUpdate.dll"] += "patched";
  content["Config"]["balance.json"] = "v2";
  Publish(content, "r2", dir / "releases/r1/HotUpdateConfig.json");
  Relaunch();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_NE(DialogText().find("HotUpdate.dll has no valid signature"), std::string::npos) << DialogText();
  EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json"), installed);
  EXPECT_FALSE(GameHasStarted());
  EXPECT_FALSE(log.Contains("[GameEntry]: AllAssetDownloadOver, 本地热更新数据表更新完成！"));
  EXPECT_EQ(Count("hotpatch_finish"), 0u);
  Confirm();
  Step();
  EXPECT_EQ(engine().ExitStatus(), AppHotUpdateDownloadHandler::kExitUpdateFailed);
  EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json"), installed);
}

// Tests that code which cannot be read or does not load ends with its cause and a failure status
// instead of leaving the launcher on its last hint.
TEST_F(UpdateFailureTest, CodeThatCannotBeLoadedEndsWithItsCauseAndAFailureStatus) {
  struct Case {
    const char* name;
    std::function<void(Content&)> damage;
    const char* cause;
  };
  const Case cases[] = {
      {"missing metadata file", [](Content& c) { c["HotUpdateDlls"].erase("M3.dll"); }, "M3.dll: "},
      {"game code not a module", [](Content& c) { c["HotUpdateDlls"]["HotUpdate.dll"] = "not a code module"; },
       "HotUpdate.dll: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().Reset();
    WaitForIdleWorkers();  // the last process's workers may still be clearing Temp
    fs::remove_all(data);
    fs::remove_all(package);
    fs::remove_all(dir / "releases");
    events.clear();
    log.Clear();
    InstallBridge();
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    MakePackage(PackageCopy());
    Content content = BaseContent();
    c.damage(content);
    Publish(content);
    StartLoadScene();
    ASSERT_TRUE(RunUntilDialog());
    EXPECT_NE(DialogText().find("The game's code could not be loaded.\n" + std::string(c.cause)), std::string::npos)
        << DialogText();
    EXPECT_FALSE(GameHasStarted());
    Confirm();
    Step();
    EXPECT_EQ(engine().ExitStatus(), AppHotUpdateDownloadHandler::kExitUpdateFailed);
  }
}

}  // namespace
}  // namespace ferry::test
