// The data folder is the launcher's alone: links planted in it never lead an update outside, and
// an archive that unpacks to more than it says, or more than the storage takes, leaves nothing
// behind that would stop the next launch.

#include "tests/support/idle_workers.h"
#include "tests/support/file_size_limit.h"
#include "tests/launch/launch_fixture.h"

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ferry/platform/worker_pool.h"

namespace ferry::test {
namespace {

class DataFolderTest : public LaunchFlowTest {
 protected:
  // Every entry below root, links not followed: a link's target, or a file's bytes.
  static std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), root).string();
      if (it->is_symlink()) {
        seen[rel] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        seen[rel] = ReadFile(it->path());
      } else {
        seen[rel] = "folder";
      }
    }
    return seen;
  }
  static uintmax_t BytesBelow(const fs::path& root) {
    uintmax_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file() && !it->is_symlink()) n += it->file_size();
    }
    return n;
  }
};

// Tests that links planted in the data folder, at every level the update writes or deletes,
// change nothing outside it: each is removed or replaced, and the update installs as usual.
TEST_F(DataFolderTest, LinksPlantedInTheDataFolderLeadNoWriteOrDeletionOutside) {
  const fs::path outside = dir / "outside";
  auto hardLink = [&](const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_hard_link(outside / "file.txt", at);
  };
  auto link = [&](const fs::path& to, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(to, at);
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    // A link where a folder or a file belongs is named in the log; links among a folder's files
    // go with them, before its download, as the files do.
    bool logged;
  } cases[] = {
      {"hard link to an outside file in a sub-folder", [&] { hardLink(data / "Config/deep/levels.txt"); }, false},
      {"hard link to an outside file in the asset folder", [&] { hardLink(data / "Config/balance.json"); }, false},
      {"asset folder links to an outside folder", [&] { link(outside / "folder", data / "Config"); }, true},
      {"sub-folder links to an outside folder", [&] { link(outside / "folder", data / "Config/deep"); }, false},
      {"file links to an outside file", [&] { link(outside / "file.txt", data / "Config/deep/levels.txt"); }, true},
      {"Temp links to an outside folder", [&] { link(outside / "folder", data / "Temp"); }, true},
      {"temporary file links to an outside file", [&] { link(outside / "file.txt", data / "Temp/Config.temp"); }, true},
      {"temporary file is a hard link to an outside file", [&] { hardLink(data / "Temp/Config.temp"); }, true},
      {"asset folder is a link loop", [&] { link("Config", data / "Config"); }, true},
      {"sub-folder is a link loop", [&] { link("deep", data / "Config/deep"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().Reset();
    for (const fs::path& p : {data, package, dir / "releases", outside}) fs::remove_all(p);
    WriteFile(outside / "file.txt", "outside file");
    WriteFile(outside / "folder/levels.txt", "outside levels");
    WriteFile(outside / "folder/Config.temp", "outside temp");
    WriteFile(outside / "folder/deep/balance.json", "outside deep");
    const auto before = Snapshot(outside);
    events.clear();
    log.Clear();
    InstallBridge();
    GlobalSDKAdapter::IsSDKInitSuccess = true;
    MakePackage(PackageCopy());
    Publish(BaseContent());
    c.plant();
    StartLoadScene();
    ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
    WaitForIdleWorkers();
    EXPECT_EQ(Snapshot(outside), before);
    for (const char* place : {"Config", "Config/deep", "Config/deep/levels.txt", "Config/balance.json", "Temp"}) {
      EXPECT_FALSE(fs::is_symlink(data / place)) << place;
    }
    EXPECT_EQ(ReadFile(data / "Config/deep/levels.txt"), "levels v1");
    EXPECT_EQ(ReadFile(data / "Config/balance.json"), "v1");
    EXPECT_EQ(log.Contains(platform::LogLevel::Warning, "removed a link where a"), c.logged);
  }
}

// Tests that an entry which inflates far past its listed size stops there as damage, and that
// what it wrote is gone: the player is told the folder is damaged, and the next launch, with a
// good archive, installs the update.
TEST_F(DataFolderTest, AnArchiveInflatingPastItsListedSizeLeavesNothingAndTheNextLaunchWorks) {
  MakePackage(PackageCopy());
  const HotUpdateConfig released = Publish(BaseContent());
  // 256 MiB of zeros (a sparse file) deflate to about 256 KB; the archive says 1,000 bytes.
  const fs::path src = dir / "bomb";
  fs::create_directories(src);
  { std::ofstream(src / "balance.json"); }
  fs::resize_file(src / "balance.json", uintmax_t{256} << 20);
  const fs::path zip = dir / "releases/r1" / released.GetAssetHotUpdateData("Config")->FolderName;
  const std::string good = ReadFile(zip);
  fs::remove(zip);
  const std::string command = "cd '" + src.string() + "' && zip -q '" + zip.string() + "' balance.json";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::remove_all(src);
  std::string bytes = ReadFile(zip);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  for (size_t at : {size_t{22}, central + 24}) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((1000u >> (8 * i)) & 0xff);
  }
  WriteFile(zip, bytes);

  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText().rfind("T584\nConfig: unpacking failed: ", 0), 0u) << DialogText();
  EXPECT_NE(DialogText().find("unpacks to more than its listed 1000 bytes"), std::string::npos) << DialogText();
  WaitForIdleWorkers();
  EXPECT_LE(BytesBelow(data / "Config"), 1000u);

  WriteFile(zip, good);
  Relaunch();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(ReadFile(data / "Config/balance.json"), "v1");
}

// Tests that storage refusing the unpacked bytes is put to the player as storage, not as damage
// or the network, that the part written is gone, and that the next launch, with room, installs.
TEST_F(DataFolderTest, StorageThatRefusesTheUnpackedBytesShowsTheStorageDialogAndTheNextLaunchWorks) {
  MakePackage(PackageCopy());
  Content content = BaseContent();
  content["Config"]["big.bin"] = std::string(8 << 20, 'z');  // an archive of a few KB
  Publish(content);
  bool dialog;
  {
    FileSizeLimit full(4 << 20);
    StartLoadScene();
    dialog = RunUntilDialog();
    WaitForIdleWorkers();
  }
  ASSERT_TRUE(dialog);
  EXPECT_EQ(DialogText(), "T578");
  EXPECT_FALSE(fs::exists(data / "Config/big.bin"));
  EXPECT_LT(BytesBelow(data / "Config"), uintmax_t{1} << 20);
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "[GameEntry]: Config cannot be stored: "));
  Confirm();
  Step();
  EXPECT_TRUE(engine().QuitRequested());

  Relaunch();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_EQ(ReadFile(data / "Config/big.bin").size(), size_t{8} << 20);
}

}  // namespace
}  // namespace ferry::test
