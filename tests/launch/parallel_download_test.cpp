// maxParallelDownloads: folders downloaded side by side, each still unpacked and verified, with
// the first failure pausing the others behind its one dialog; the default keeps one folder after
// another.

#include "tests/launch/launch_fixture.h"

#include "tests/launch/recording_transport.h"
#include "ferry/platform/ui/text.h"
#include "ferry/ui/hot_update_form.h"

namespace ferry::test {
namespace {

class ParallelDownloadTest : public LaunchFlowTest {
 protected:
  void SetParallel(int n) {
    platform::DeploymentSettings s = platform::Settings();
    s.maxParallelDownloads = n;
    platform::InstallDeploymentSettings(s);
  }
  static std::vector<std::string> ArchivePaths(const HotUpdateConfig& released) {
    std::vector<std::string> out;
    for (const auto& a : released.AllNormalAssets) out.push_back("/cdn/r1/" + a.FolderName);
    return out;
  }
  bool Stalled(size_t n) { return RunUntil([&] { return server.WaitForStalls(n, 0); }); }
  std::string LoadingText() const {
    auto* form = HotUpdateForm::Instance();
    return form && form->loadingText ? form->loadingText->text : "";
  }
  void ExpectInstalled() {
    EXPECT_EQ(ReadFile(data / "Config/deep/levels.txt"), "levels v1");
    EXPECT_EQ(ReadFile(data / "HotUpdateDlls/HotUpdate.dll"), Bytes(FERRY_TEST_GAME_MODULE));
    EXPECT_TRUE(fs::exists(data / "NormalAsset/gameentry_assets.unity3d"));
    EXPECT_EQ(log.Count("校验通过！"), 12u);  // every listed file of the three folders
  }
};

TEST_F(ParallelDownloadTest, TwoLanesCarryThreeFoldersAtMostTwoAtATime) {
  SetParallel(2);
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  ASSERT_EQ(released.AllNormalAssets.size(), 3u);
  for (const auto& path : ArchivePaths(released)) server.PushFault(path, Fault().Only("GET").Stall(20000));
  auto recorder = RecordingTransport::Install();
  StartLoadScene();

  ASSERT_TRUE(Stalled(2));
  // Both lanes stand still: nothing ends, so the third folder has not started.
  StepFrames(40);
  EXPECT_EQ(recorder->Archives("HEAD").size(), 2u);
  EXPECT_EQ(recorder->Archives("GET").size(), 2u);
  EXPECT_EQ(ArchiveGets(server), 2u);
  EXPECT_TRUE(LoadingText().starts_with("T5810/3...  0.00M/")) << LoadingText();
  // The installed game version is in its corner while the folders download.
  auto* version = HotUpdateForm::Instance()->gameObject()->Find("Bg/Version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetComponent<ferry::platform::Text>()->text, "v1.0");

  server.ReleaseStalls();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(ArchiveGets(server), 3u);
  EXPECT_EQ(recorder->mostGets, 2u);
  ExpectInstalled();
  for (const auto& a : released.AllNormalAssets) {
    EXPECT_EQ(log.Count("[GameEntry]: " + a.AssetName + "资源下载成功！"), 1u) << a.AssetName;
    EXPECT_EQ(log.Count("[GameEntry]: 解压" + a.AssetName + "完成！"), 1u) << a.AssetName;
  }
  EXPECT_EQ(Count("beginUpdataSource"), 1u);
  EXPECT_EQ(Count("hotpatch_download_fail"), 0u);
}

TEST_F(ParallelDownloadTest, TheFirstFailurePausesTheOthersBehindOneDialog) {
  SetParallel(3);
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  const std::string configZip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  for (const auto& path : ArchivePaths(released))
    if (path != configZip) server.PushFault(path, Fault().Only("GET").Stall(20000));
  server.SetFault(configZip, Fault().Only("GET").Status(500));
  auto recorder = RecordingTransport::Install();
  StartLoadScene();

  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T582");
  EXPECT_EQ(recorder->mostHeads, 3u);  // the three lanes started together
  Step();  // the paused transfers' ends arrive
  for (const auto& s : recorder->Archives()) EXPECT_TRUE(s.request->IsDone()) << s.request->method() << " " << s.request->url();
  const size_t sent = recorder->Archives().size();
  StepFrames(40);
  EXPECT_EQ(recorder->Archives().size(), sent);  // nothing new while the player decides
  EXPECT_EQ(Count("hotpatch_download_fail"), 1u);
  EXPECT_EQ(Last("hotpatch_download_fail")->data["retry_time"], "1");
  EXPECT_EQ(log.Count("[GameEntry]: 当前资源Config下载失败！err: "), 1u);

  server.ReleaseStalls();
  Confirm();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry]: 切换CDN重试下载当前资源Config"));
  EXPECT_EQ(backup.Count("GET", configZip), 1u);
  EXPECT_EQ(Count("hotpatch_download_fail"), 1u);
  ExpectInstalled();
}

TEST_F(ParallelDownloadTest, OneAtATimeByDefaultInTheQueuesOrder) {
  ASSERT_EQ(platform::Settings().maxParallelDownloads, 1);
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  auto recorder = RecordingTransport::Install();
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(recorder->mostGets, 1u);
  EXPECT_EQ(recorder->mostHeads, 2u);  // a folder's own and the next folder's, sent ahead

  // The main thread's lines of each folder, from its first request to its unpacking, come before
  // the next folder's first.
  std::vector<std::string> lines;
  for (const auto& l : log.Lines())
    if (l.text.starts_with("[下载]: 开始下载：http") || l.text.ends_with("资源下载成功！") ||
        l.text.starts_with("[GameEntry]: Decompress output path : ") || l.text.find("下载到的数据长度为：") != std::string::npos)
      lines.push_back(l.text);
  std::vector<std::string> expected;
  for (const auto& a : released.AllNormalAssets) {
    expected.push_back("[下载]: 开始下载：" + server.Url("/cdn/r1/" + a.FolderName));
    expected.push_back("[GameEntry]: " + a.AssetName + "资源下载成功！");
    expected.push_back("[GameEntry]: Decompress output path : " + (data / a.AssetName).string());
    expected.push_back("[GameEntry]: " + a.AssetName + "下载到的数据长度为：" + std::to_string(a.AssetSize));
  }
  EXPECT_EQ(lines, expected);
}

TEST_F(ParallelDownloadTest, AFailedHeadSentAheadIsAskedAgainAndIsNoFailure) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  const auto paths = ArchivePaths(released);
  ASSERT_EQ(paths.size(), 3u);
  // The later folders' HEADs go out while the folder before them downloads: the second's is
  // refused, the third's is not found.
  server.PushFault(paths[1], Fault().Only("HEAD").Status(500));
  server.PushFault(paths[2], Fault().Only("HEAD").Status(404));
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  ExpectInstalled();
  EXPECT_EQ(Count("hotpatch_download_fail"), 0u);
  EXPECT_FALSE(log.Contains(platform::LogLevel::Error, "下载失败"));
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(server.Count("HEAD", paths[i]), i == 0 ? 1u : 2u);
    EXPECT_EQ(server.Count("GET", paths[i]), 1u);
  }
}

}  // namespace
}  // namespace ferry::test
