// Copies of the configuration that do not fit their record, and download sizes that do not fit the
// disk: each copy takes its own damaged path and says why; the disk check asks for what the server
// listed, however large.

#include "tests/support/idle_workers.h"
#include "tests/launch/launch_fixture.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "ferry/platform/disk_space.h"

namespace ferry::test {
namespace {

class ServerCopyChecksTest : public LaunchFlowTest {
 protected:
  void TearDown() override {
    platform::ResetFreeDiskSpaceForTesting();
    LaunchFlowTest::TearDown();
  }

  // The published server copy, changed as JSON (so values the record cannot hold can be written).
  void EditServerCopy(const std::function<void(Json&)>& edit) {
    Json j = Json::parse(serverContent);
    edit(j);
    serverContent = j.dump();
  }
};

TEST_F(ServerCopyChecksTest, AServerCopyThatDoesNotFitIsRefusedWithItsCause) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  const std::string published = serverContent;
  struct Case {
    const char* pointer;
    Json value;
    const char* cause;  // what the cause line must name
  };
  const std::vector<Case> cases = {
      {"/GameVerInnerCode", 5'000'000'000LL, "GameVerInnerCode: 5000000000 does not fit 32 bits"},
      {"/ShopVer", 1.9, "ShopVer: 1.9 is not an integer"},
      {"/HotUpdateVersion", true, "HotUpdateVersion: expected an integer, found a boolean"},
      {"/AllNormalAssets/1/AssetSize", -1, "AssetSize (asset \"HotUpdateDlls\"): -1 is negative"},
      {"/AllNormalAssets/0/MD5Codes/0/fileSize", 0.5, "MD5Codes[0].fileSize (asset \"Config\")"},
      {"/AllNormalAssets/0/AssetName", "../outside", "../outside"},
      {"/AllNormalAssets/2/AssetName", "Config", "asset listed twice: Config"},
      {"/AllNormalAssets/0/MD5Codes/0/fileName", "../../etc/x", "file name ../../etc/x leaves folder Config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    engine().Reset();
    log.Clear();
    serverContent = published;
    EditServerCopy([&](Json& j) { j[Json::json_pointer(c.pointer)] = c.value; });
    StartLoadScene();
    ASSERT_TRUE(RunUntilDialog());
    EXPECT_EQ(DialogText(), "T586");
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: 读取的服务器配置表解析失败!"));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, std::string("[GameEntry]: server copy refused: ")));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, c.cause));
    EXPECT_EQ(ArchiveGets(server), 0u);
  }
}

TEST_F(ServerCopyChecksTest, APackageCopyThatDoesNotFitIsFatal) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  Json copy = Json::parse(PackageCopy().ToIndentedJson());
  copy["ShopVer"] = 1.9;
  WriteFile(package / "assets/HotUpdateConfig.json", copy.dump());
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: 包体文件已损坏！(解析失败) : "));
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: package copy refused: ShopVer: 1.9 is not an integer"));
  EXPECT_EQ(server.Count("POST", "/getBunble"), 0u);
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
}

// Tests that a damaged local copy, whatever the damage, is read as damaged and replaced by the
// package copy, and the launch goes on.
TEST_F(ServerCopyChecksTest, ALocalCopyThatDoesNotFitIsReplacedByThePackageCopy) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  Json wide = Json::parse(PackageCopy().ToIndentedJson());
  wide["GameVerInnerCode"] = 5'000'000'000LL;  // would wrap to 705032704
  const std::string whole = PackageCopy().ToIndentedJson();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // the local copy's damage
    const char* cause;                          // what the refusal names
  };
  const std::vector<Case> cases = {
      {"value out of range", [&](const fs::path& p) { WriteFile(p, wide.dump()); },
       "GameVerInnerCode: 5000000000 does not fit 32 bits"},
      {"cut short", [&](const fs::path& p) { WriteFile(p, whole.substr(0, whole.size() / 2)); }, ""},
      {"empty", [&](const fs::path& p) { WriteFile(p, ""); }, ""},
      {"a NUL inside", [&](const fs::path& p) { WriteFile(p, whole.substr(0, 20) + std::string(1, '\0') + whole.substr(20)); }, ""},
      {"a folder in its place", [&](const fs::path& p) { fs::create_directories(p); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().Reset();
    log.Clear();
    fs::remove_all(data);
    fs::create_directories(data);
    c.make(data / "HotUpdateConfig.json");
    StartLoadScene();
    ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: PersistantPath下的配置文件损坏！: "));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, std::string("[GameEntry]: local copy refused: ") + c.cause));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry]: try load server config innerCode : 100"));
    EXPECT_FALSE(log.Contains("705032704"));
  }
  // A folder cannot be read at all, and the log says so.
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "HotUpdateConfig.json: read failed"));
}

// Sizes the server lists, against a disk of a given size. The need is the whole megabytes rounded
// up, doubled; sums that pass int32 or int64 must not wrap into a small need.
TEST_F(ServerCopyChecksTest, TheDiskCheckAsksForTheListedSizesHoweverLarge) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;  // of the three published folders
    int64_t freeMegabytes;
    int64_t required;  // megabytes, as logged: twice the need
    bool enough;
  };
  const std::vector<Case> cases = {
      {"one byte", {1, 0, 0}, 11, 2, true},
      {"int32 sum wraps, disk too small", {3 * kGiB / 2, 3 * kGiB / 2, 3 * kGiB / 2}, 9215, 9216, false},
      {"int32 sum wraps, disk large enough", {3 * kGiB / 2, 3 * kGiB / 2, 3 * kGiB / 2}, 9216, 9216, true},
      {"megabytes past int32", {int64_t{1} << 52, 0, 0}, 1 << 30, int64_t{1} << 33, false},
      {"sum past int64", {kMax, kMax, 1}, 1 << 30, int64_t{1} << 44, false},
  };
  MakePackage(PackageCopy());
  Publish(BaseContent());
  const std::string published = serverContent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new process on a fresh device each time.
    engine().Reset();
    log.Clear();
    server.ClearRequests();
    InstallBridge();
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    WaitForIdleWorkers();  // the last process's workers may still be clearing Temp
    fs::remove_all(data);
    fs::create_directories(data);
    platform::SetFreeDiskSpaceForTesting(c.freeMegabytes);
    serverContent = published;
    EditServerCopy([&](Json& j) {
      for (size_t i = 0; i < c.sizes.size(); ++i) j["AllNormalAssets"][i]["AssetSize"] = c.sizes[i];
    });
    StartLoadScene();
    if (c.enough) {
      ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
      EXPECT_EQ(ArchiveGets(server), 3u);
    } else {
      ASSERT_TRUE(RunUntilDialog());
      EXPECT_EQ(DialogText(), "T578");
      EXPECT_EQ(ArchiveGets(server), 0u);
    }
    EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry]: 检测磁盘空间状态，剩余：" +
                                                           std::to_string(c.freeMegabytes) + "M, 需要：" +
                                                           std::to_string(c.required)));
  }
}

}  // namespace
}  // namespace ferry::test
