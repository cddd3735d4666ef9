// Verification of installed folders: files are hashed on the workers, but the lines come in list
// order, a folder stops at its first bad file, and many files take few frames.

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <condition_variable>
#include <map>
#include <atomic>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/net/md5.h"
#include "ferry/platform/application.h"
#include "ferry/platform/component.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/platform/worker_pool.h"
#include "tests/support/idle_workers.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using namespace Framework::Inner;

// Adds nothing to Component: it gives the verification coroutine something to run on, and a game
// object the last test can destroy under it.
class Owner : public platform::Component {};

class FolderVerificationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    // Install writes below the same dir / "data", so the two must stay in step or the handler
    // would look for the folders elsewhere.
    app.dataPath = (dir / "data").string();
    app.packagePath = (dir / "package").string();
    platform::Application::Configure(app);
    owner = platform::GameObject::Create("owner")->AddComponent<Owner>();
  }
  // The fixture's members are destroyed only after TearDown, so waiting here means no worker is
  // still reading files below dir when dir goes. The empty configuration keeps this test's paths
  // from reaching the next one.
  void TearDown() override {
    EngineTest::TearDown();
    WaitForIdleWorkers();
    platform::Application::Configure({});
  }

  // Writes the files of a folder and lists them with their digests.
  AssetHotUpdateData Install(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    AssetHotUpdateData folder;
    folder.AssetName = name;
    for (const auto& [file, bytes] : files) {
      const fs::path path = dir / "data" / name / file;
      WriteFile(path, bytes);
      // The digest is taken from the file just written, so a folder always starts out matching its
      // list. Tests that need a bad file change the disk or the list afterwards.
      folder.MD5Codes.emplace_back(file, MD5::GetMD5HashFromFile(path.string()));
    }
    return folder;
  }

  // notUnpacked maps a folder's name to its unpacking error. Both arguments are taken by value and
  // moved on, so a caller may pass temporaries although the coroutine runs over later frames.
  platform::TaskHandle Verify(std::vector<AssetHotUpdateData> folders, std::map<std::string, std::string> notUnpacked = {}) {
    return owner->StartCoroutine(handler.CheckFoldersMD5Legality_IE(std::move(folders), std::move(notUnpacked)));
  }

  std::vector<std::string> FileLines() const {
    std::vector<std::string> out;
    // Cutting the prefix leaves the file name with its verdict right behind it, such as
    // "a.txt校验通过！".
    for (const auto& line : log.Lines())
      if (line.text.starts_with("[GameEntry]: 文件")) out.push_back(line.text.substr(std::string("[GameEntry]: 文件").size()));
    return out;
  }

  std::vector<std::string> Queued() const {
    std::vector<std::string> out;
    for (const auto& f : handler.downloadingAssets) out.push_back(f.AssetName);
    return out;
  }

  TempDir dir;
  AppHotUpdateDownloadHandler handler;
  // Not owned here; it must not be used once its game object has been destroyed.
  Owner* owner = nullptr;
};

TEST_F(FolderVerificationTest, FoldersReportInListOrderAndStopAtTheirFirstBadFile) {
  AssetHotUpdateData good = Install("Good", {{"a.txt", "a"}, {"b.txt", "b"}});
  AssetHotUpdateData damaged = Install("Damaged", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  // The list still holds the digest of "b", so this file now fails its check. The new digest is
  // read back below because the log line names both.
  WriteFile(dir / "data/Damaged/b.txt", "other bytes");
  const std::string damagedDigest = MD5::GetMD5HashFromFile((dir / "data/Damaged/b.txt").string());
  damaged.MD5Codes.Edit(2).md5Code = std::string(32, '0');  // never reached
  // Its file is intact and matches its digest, so only the entry in notUnpacked can put this
  // folder in the queue.
  AssetHotUpdateData broken = Install("Broken", {{"x.txt", "x"}});
  AssetHotUpdateData missing = Install("Missing", {{"a.txt", "a"}, {"gone.txt", "g"}, {"c.txt", "c"}});
  fs::remove(dir / "data/Missing/gone.txt");
  // With two files gone, a folder that failed to stop at gone.txt would add a line for c.txt.
  fs::remove(dir / "data/Missing/c.txt");
  AssetHotUpdateData absent;  // listed, never installed: not verified
  absent.AssetName = "Absent";
  absent.MD5Codes.emplace_back("a.txt", std::string(32, '0'));
  AssetHotUpdateData last = Install("Last", {{"deep/z.txt", "z"}});

  auto task = Verify({good, damaged, broken, missing, absent, last}, {{"Broken", "bad archive"}});
  ASSERT_TRUE(RunUntil([&] { return !task.Running(); }));
  // Good gives two lines, Damaged stops at its second file, Missing at its second, and Last shows
  // that the run goes on after failures. Broken and Absent give none.
  const std::vector<std::string> expected = {
      "a.txt校验通过！",
      "b.txt校验通过！",
      "a.txt校验通过！",
      "b.txtMD5码检验不通过！cur:" + damagedDigest + ", check:" + damaged.MD5Codes[1].md5Code + " ",
      "a.txt校验通过！",
      "gone.txt缺失！",
      "deep/z.txt校验通过！",
  };
  EXPECT_EQ(FileLines(), expected);
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "gone.txt缺失！"));
  EXPECT_EQ(Queued(), (std::vector<std::string>{"Damaged", "Broken", "Missing"}));
}

// Files this process holds open below a folder.
size_t OpenFilesBelow(const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    // A descriptor may be closed between the listing and this read. The link then reads as an
    // empty path, which does not match the prefix and is not counted.
    std::error_code lec;
    if (fs::read_symlink(it->path(), lec).string().starts_with(prefix)) ++n;
  }
  return n;
}

TEST_F(FolderVerificationTest, FilesOfSeveralFoldersAreHashedAtOnce) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) < 2) GTEST_SKIP() << "one core";
  std::vector<AssetHotUpdateData> folders;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::pair<std::string, std::string>> files;
    // Four folders of four 4 MiB files: each takes long enough to hash for the watcher to catch it
    // open.
    for (int i = 0; i < 4; ++i) files.emplace_back('f' + std::to_string(i), std::string(4 << 20, char('a' + k + i)));
    folders.push_back(Install("F" + std::to_string(k), files));
  }
  // Each file stays open while it is hashed, so hashing at once shows as files open at once.
  std::atomic<bool> done{false};
  // Only the watcher writes this, so its separate load and store cannot lose a higher count.
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    // The links under /proc/self/fd show resolved paths, so the prefix must be resolved too.
    // Install has already created the folder, which canonical needs.
    const std::string prefix = fs::canonical(dir / "data").string() + "/";
    while (!done) most = std::max(most.load(), OpenFilesBelow(prefix));
  });
  auto task = Verify(folders);
  // The result is kept rather than asserted at once: a failed ASSERT returns from the test, and
  // destroying a thread that was not joined ends the process.
  const bool ended = RunUntil([&] { return !task.Running(); }, 60);
  done = true;
  watcher.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(log.Count("校验通过！"), size_t{16});
  EXPECT_GE(most.load(), size_t{2});
}

TEST_F(FolderVerificationTest, ManyFilesTakeFarFewerFramesThanFiles) {
  constexpr int kFolders = 4, kFiles = 500;
  std::vector<AssetHotUpdateData> folders;
  for (int k = 0; k < kFolders; ++k) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kFiles; ++i) files.emplace_back('f' + std::to_string(i), std::string(64 + i, char('a' + k)));
    folders.push_back(Install("F" + std::to_string(k), files));
  }
  // Read after the installs, so that only frames spent verifying count.
  const uint64_t start = engine().frameCount();
  auto task = Verify(folders);
  ASSERT_TRUE(RunUntil([&] { return !task.Running(); }, 60));
  const uint64_t frames = engine().frameCount() - start;
  EXPECT_EQ(log.Count("校验通过！"), size_t{kFolders * kFiles});
  EXPECT_TRUE(handler.downloadingAssets.empty());
  // 4 folders of 500 files make 2,000, so the limit is 200 frames. One frame per file would take
  // ten times that.
  EXPECT_LT(frames, uint64_t{kFolders * kFiles / 10}) << frames << " frames";
}

TEST_F(FolderVerificationTest, DestroyingTheOwnerStopsTheReports) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 2000; ++i) files.emplace_back('f' + std::to_string(i), std::string(4096, 'q'));
  auto task = Verify({Install("Big", files)});
  Step();
  platform::Destroy(owner->gameObject());
  Step();
  // Counted after the frame that follows the destruction, so lines logged up to then are allowed
  // and any later one fails the test.
  const size_t lines = FileLines().size();
  // Once the workers are idle their results are all in, and the three frames give a late report
  // its chance to appear.
  WaitForIdleWorkers();
  StepFrames(3);
  EXPECT_FALSE(task.Running());
  EXPECT_EQ(FileLines().size(), lines);
  EXPECT_TRUE(handler.downloadingAssets.empty());
}

}  // namespace
}  // namespace ferry::test
