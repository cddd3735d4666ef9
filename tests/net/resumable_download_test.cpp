#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "net/download_texts.h"
#include "tests/net/download_fixture.h"

// The scenarios both resumable jobs (zip and HTTPS) go through alike, each run against both.

namespace Framework::Inner::test {
namespace {

std::string KindName(Resumable kind) { return kind == Resumable::Zip ? "Zip" : "Https"; }

const auto kKinds = ::testing::Values(Resumable::Zip, Resumable::Https);

// One resume scenario against a 1000-byte remote file.
struct ResumeCase {
  const char* name;
  int stored;  // -1: no temporary file
  bool ignoreRange;
  const char* range;  // expected Range header of the GET; nullptr: no GET at all; "": GET without one
  bool succeeds;
  int64_t need;
  // The job's progress counter at the end, indexed by Resumable: the zip job counts what this
  // attempt received, the HTTPS job its place in the temporary file.
  uint64_t position[2];
  int64_t fileAfter;
};

const ResumeCase kResumeCases[] = {
    {"NoFile", -1, false, "", true, 1000, {1000, 1000}, 1000},
    {"EmptyFile", 0, false, "bytes=0-", true, 1000, {1000, 1000}, 1000},
    {"PartHonoured", 400, false, "bytes=400-", true, 600, {600, 1000}, 1000},
    {"PartIgnored", 400, true, "bytes=400-", false, 600, {1000, 1400}, 1400},
    {"Whole", 1000, false, nullptr, true, 0, {0, 0}, 1000},
    {"Longer", 1200, false, nullptr, true, -200, {0, 0}, 1200},
};

class ResumableResumeTest : public DownloadTest,
                            public ::testing::WithParamInterface<std::tuple<Resumable, ResumeCase>> {};

// Tests that the tail is asked for and appended from the stored length, and that only a file of
// exactly the announced length is accepted.
TEST_P(ResumableResumeTest, ResumesFromTheTemporaryFile) {
  const auto& [kind, c] = GetParam();
  const std::string remote = PatternBytes(1000);
  server.AddFile("/a.zip", remote);
  const std::string temp = TempPath();
  // A stored part longer than the file still starts with the file's bytes.
  std::string storedBytes = PatternBytes(static_cast<size_t>(std::max(c.stored, 0)));
  if (c.stored >= 0) WriteFile(temp, storedBytes);
  if (c.ignoreRange) server.SetFault("/a.zip", Fault().Only("GET").IgnoreRange());

  ZipOutcome out;
  auto job = StartResumable(kind, "/a.zip", out, temp);
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  ASSERT_EQ(out.total(), 1);
  EXPECT_FALSE(Listed(job.get()));

  auto gets = Seen("GET");
  if (c.range == nullptr) {
    EXPECT_TRUE(gets.empty());
  } else {
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].Header("Range"), c.range);
    if (kind == Resumable::Https) {
      EXPECT_EQ(gets[0].Header("User-Agent"), "") << "no override without an address route";
    }
  }
  EXPECT_EQ(job->GetNeedDownloadDataLength(), c.need);
  EXPECT_EQ(job->EverDownloadDataLength(), c.position[static_cast<int>(kind)]);
  if (kind == Resumable::Https) {
    EXPECT_EQ(job->GetDownloadProgress(), 0.0f);
  }
  EXPECT_EQ(FileSize(temp), c.fileAfter);
  if (c.succeeds) {
    ASSERT_EQ(out.successes, 1) << out.error;
    EXPECT_EQ(out.bytes, c.stored > 1000 ? storedBytes : remote);
  } else {
    ASSERT_EQ(out.failures, 1);
    EXPECT_EQ(out.error, kLengthMismatchText);
    EXPECT_TRUE(out.deleteTemp);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableResumeTest, ::testing::Combine(kKinds, ::testing::ValuesIn(kResumeCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// A HEAD answer a resumable job cannot use.
struct HeadCase {
  const char* name;
  Fault fault;
  const char* error;  // nullptr: whatever text the transport gives
};

const HeadCase kHeadCases[] = {
    {"Refused405", Fault().Only("HEAD").Status(405), "HTTP/1.1 405 Method Not Allowed"},
    {"Missing404", Fault().Only("HEAD").Status(404), "HTTP/1.1 404 Not Found"},
    {"ServerError500", Fault().Only("HEAD").Status(500), nullptr},
    {"NoLength", Fault().Only("HEAD").NoLength(), kNoUsableLengthText},
};

class ResumableHeadFailureTest : public DownloadTest,
                                 public ::testing::WithParamInterface<std::tuple<Resumable, HeadCase>> {};

// Tests that a HEAD without an answer the job can use ends the job at once and keeps the stored part.
TEST_P(ResumableHeadFailureTest, FailsAtOnceWithoutABodyRequest) {
  const auto& [kind, c] = GetParam();
  server.AddFile("/a.zip", PatternBytes(1000));
  WriteFile(TempPath(), PatternBytes(100));
  server.SetFault("/a.zip", c.fault);

  ZipOutcome out;
  auto job = StartResumable(kind, "/a.zip", out, TempPath());
  EXPECT_TRUE(Listed(job.get()));
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.successes, 0);
  EXPECT_FALSE(out.deleteTemp);
  if (c.error) {
    EXPECT_EQ(out.error, c.error);
  } else {
    EXPECT_FALSE(out.error.empty());
  }
  EXPECT_EQ(server.Count("GET", "/a.zip"), 0u);
  EXPECT_FALSE(Listed(job.get()));
  EXPECT_EQ(ReadFile(TempPath()), PatternBytes(100)) << "the stored part stays for a later resume";
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableHeadFailureTest, ::testing::Combine(kKinds, ::testing::ValuesIn(kHeadCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- the transport thread writes while the main thread pauses ----

class ResumablePauseTest : public DownloadTest, public ::testing::WithParamInterface<Resumable> {};

// Tests that a pause while the HEAD is pending writes nothing and the resume starts a new run.
TEST_P(ResumablePauseTest, PauseDuringTheHeadWritesNothingAndResumeStartsANewRun) {
  server.AddFile("/a.zip", PatternBytes(1000));
  server.PushFault("/a.zip", Fault().Only("HEAD").Stall(3000));
  ZipOutcome out;
  auto job = StartResumable(GetParam(), "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntil([&] { return server.Count("HEAD", "/a.zip") == 1; }, 5));
  Step();
  engine().NotifyApplicationPause(true);
  Linger();
  EXPECT_EQ(out.total(), 0);
  EXPECT_TRUE(Listed(job.get())) << "a paused job stays listed";
  EXPECT_FALSE(std::filesystem::exists(TempPath()));
  EXPECT_FALSE(log.Contains("记录断点续传的文件数据"));

  engine().NotifyApplicationPause(false);
  ASSERT_TRUE(RunUntilDone(out));
  Linger();
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.failures, 0);
  EXPECT_EQ(server.Count("HEAD", "/a.zip"), 2u);
  EXPECT_EQ(server.Count("GET", "/a.zip"), 1u);
  EXPECT_FALSE(Listed(job.get()));
}

// Tests that a pause ends the running body at once, keeping what arrived, and that the resume
// fetches only the rest.
TEST_P(ResumablePauseTest, PauseDuringTheBodyEndsTheAttemptAndResumeFetchesOnlyTheRest) {
  const Resumable kind = GetParam();
  const std::string remote = PatternBytes(100000, 9);
  server.AddFile("/a.zip", remote);
  server.PushFault("/a.zip", Fault().Only("GET").StallAt(30000, 3000));
  ZipOutcome out;
  auto job = StartResumable(kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntil([&] { return FileSize(TempPath()) == 30000; }, 5));

  engine().NotifyApplicationPause(true);
  EXPECT_TRUE(log.Contains("[DownloadMachine]: 记录断点续传的文件数据：30000, 已下载总长度：30000"));
  server.ReleaseStalls();
  Linger();
  EXPECT_EQ(out.total(), 0) << "the paused attempt reports nothing";
  EXPECT_EQ(FileSize(TempPath()), 30000) << "the paused attempt writes nothing more";
  engine().NotifyApplicationPause(true);  // a second pause while paused changes nothing
  EXPECT_EQ(log.Count("记录断点续传的文件数据"), 1u);

  engine().NotifyApplicationPause(false);
  ASSERT_TRUE(RunUntilDone(out));
  Linger();
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.failures, 0);
  EXPECT_EQ(out.bytes, remote);
  auto gets = Seen("GET");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].Header("Range"), "bytes=30000-");
  // The zip job counts what its last attempt received, the HTTPS job its place in the file.
  EXPECT_EQ(job->EverDownloadDataLength(), kind == Resumable::Zip ? 70000u : 100000u);
  EXPECT_TRUE(manager()->allLoadingMachines().empty());
}

INSTANTIATE_TEST_SUITE_P(Jobs, ResumablePauseTest, kKinds,
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace Framework::Inner::test
