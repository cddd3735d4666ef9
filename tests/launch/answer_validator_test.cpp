// The hot-patch answer's validator across launches: a server that answers "unchanged" (304) to the
// ETag kept beside the local copy, one that ignores it, and a local copy replaced by a new
// package's copy.

#include "tests/support/file_size_limit.h"
#include "tests/support/idle_workers.h"
#include "tests/launch/launch_fixture.h"

#include <sys/stat.h>

#include <functional>

namespace ferry::test {
namespace {

// What a rewrite of a file would change.
struct Stamp {
  ino_t inode = 0;
  int64_t mtimeNs = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class AnswerValidatorTest : public LaunchFlowTest {
 protected:
  void SetUp() override {
    LaunchFlowTest::SetUp();
    // Like the development server: the answer's ETag follows its bytes, and a client naming the
    // current one gets 304 when the server honours validators.
    server.Route("POST", "/getBunble", [this](const SeenRequest& r) {
      TestResponse res;
      res.body = Json{{"state", {{"code", 0}, {"msg", "success"}}},
                      {"data", {{"content", serverContent}, {"gameVersion", "1.0"}}}}
                     .dump();
      const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(res.body)) + "\"";
      res.headers.emplace("ETag", etag);
      if (honours && r.Header("If-None-Match") == etag) {
        res.status = 304;
        res.body.clear();
      }
      return res;
    });
  }

  std::string Etag() const { return fs::exists(data / "HotUpdateConfig.etag") ? ReadFile(data / "HotUpdateConfig.etag") : ""; }
  std::string SentValidator() const {
    std::string sent = "(no query)";
    for (const auto& r : server.Requests())
      if (r.path == "/getBunble") sent = r.Header("If-None-Match");
    return sent;
  }

  bool honours = true;
};

// Tests that a second launch sends the ETag recorded with the local copy and, whether the server
// answers 304 or ignores the validator and answers in full, starts the game with nothing
// downloaded and the local copy untouched.
TEST_F(AnswerValidatorTest, ASecondLaunchRevalidatesAndLeavesTheLocalCopyAlone) {
  struct Case {
    const char* name;
    bool honours;
    bool unchangedLine;
  } cases[] = {{"honoured", true, true}, {"ignored", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaitForIdleWorkers();  // the last launcher's workers may still be clearing Temp
    fs::remove_all(data);
    fs::create_directories(data);
    MakePackage(PackageCopy());
    Publish(BaseContent(), std::string("r-") + c.name);
    honours = c.honours;
    Relaunch();
    ASSERT_TRUE(RunUntilGameStarts());
    EXPECT_EQ(SentValidator(), "");
    const std::string etag = Etag();
    ASSERT_FALSE(etag.empty());
    const Stamp before = StampOf(data / "HotUpdateConfig.json");
    const std::string copy = ReadFile(data / "HotUpdateConfig.json");

    server.ClearRequests();
    Relaunch();
    ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
    EXPECT_EQ(SentValidator(), etag);
    EXPECT_EQ(ArchiveGets(server), 0u);
    EXPECT_EQ(log.Contains(platform::LogLevel::Info, "[GameEntry]: the server copy is unchanged (304 Not Modified)"),
              c.unchangedLine);
    EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "与服务器版本相同，无需更新！"));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "[GameEntry]: AllAssetDownloadOver, 本地热更新数据表更新完成！"));
    EXPECT_EQ(StampOf(data / "HotUpdateConfig.json"), before);
    EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json"), copy);
    EXPECT_EQ(Etag(), etag);
    ASSERT_NE(Last("hotpatch_finish"), nullptr);
    EXPECT_EQ(Last("hotpatch_finish")->data["needupdate"], "False");
    EXPECT_EQ(Last("hotpatch_json_success")->data["need_update"], "False");
  }
}

// Tests that a new package's copy replacing the local copy takes the validator away first: even
// when the copy cannot be written (the disk refuses it), the old copy stays without a validator,
// and the query that follows sends none.
TEST_F(AnswerValidatorTest, ANewPackageCopyRemovesTheValidatorBeforeItIsWritten) {
  struct Case {
    const char* name;
    bool diskRefuses;
  } cases[] = {{"written", false}, {"refused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaitForIdleWorkers();  // the last launcher's workers may still be clearing Temp
    fs::remove_all(data);
    fs::create_directories(data);
    MakePackage(PackageCopy());
    Publish(BaseContent(), std::string("r-") + c.name);
    Relaunch();
    ASSERT_TRUE(RunUntilGameStarts());
    ASSERT_FALSE(Etag().empty());
    const std::string oldCopy = ReadFile(data / "HotUpdateConfig.json");

    MakePackage(PackageCopy(2));
    server.ClearRequests();
    WaitForIdleWorkers();
    {
      std::optional<FileSizeLimit> full;
      if (c.diskRefuses) full.emplace(16);
      Relaunch();
      ASSERT_TRUE(RunUntil([&] { return server.Count("POST", "/getBunble") > 0; }));
      EXPECT_FALSE(fs::exists(data / "HotUpdateConfig.etag"));
      EXPECT_EQ(ReadFile(data / "HotUpdateConfig.json") == oldCopy, c.diskRefuses);
    }
    EXPECT_EQ(SentValidator(), "");
    ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
    // The copy installed from the answer brings the answer's validator back.
    EXPECT_FALSE(Etag().empty());
  }
}

}  // namespace
}  // namespace ferry::test
