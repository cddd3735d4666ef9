// The data folder is the launcher's alone: links planted in it never lead an update outside.

#include "tests/launch/launch_fixture.h"

#include <condition_variable>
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
  // Every job queued before now has ended once all workers of both pools are inside one of these.
  static void WaitForIdleWorkers() {
    for (platform::WorkerPool* pool : {&platform::Workers(), &platform::BackgroundWorkers()}) {
      struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        size_t in = 0;
      };
      auto gate = std::make_shared<Gate>();
      const size_t n = pool->size();
      for (size_t i = 0; i < n; ++i) {
        pool->Submit([gate, n] {
          std::unique_lock lock(gate->mutex);
          ++gate->in;
          gate->cv.notify_all();
          gate->cv.wait(lock, [&] { return gate->in >= n; });
        });
      }
      std::unique_lock lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->in >= n; });
    }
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

}  // namespace
}  // namespace ferry::test
