#include <curl/curl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "ferry/net/download_texts.h"
#include "ferry/platform/deployment_settings.h"
#include "tests/support/file_size_limit.h"
#include "tests/net/download_fixture.h"

// The scenarios both resumable jobs (zip and HTTPS) go through alike, each run against both.

namespace Framework::Inner::test {
namespace {

using ferry::platform::ErrorCategory;
using ferry::platform::NetworkCode;
using ferry::platform::StorageCode;

std::string KindName(Resumable kind) { return kind == Resumable::Zip ? "Zip" : "Https"; }

const auto kKinds = ::testing::Values(Resumable::Zip, Resumable::Https);

class ResumableKindTest : public DownloadTest, public ::testing::WithParamInterface<Resumable> {};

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
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

const ResumeCase kResumeCases[] = {
    {"NoFile", -1, false, "", true, 1000, {1000, 1000}, 1000},
    {"EmptyFile", 0, false, "bytes=0-", true, 1000, {1000, 1000}, 1000},
    {"PartHonoured", 400, false, "bytes=400-", true, 600, {600, 1000}, 1000},
    // A whole-file answer to a ranged request starts the file again at byte 0.
    {"PartIgnored", 400, true, "bytes=400-", true, 600, {1000, 1000}, 1000},
    {"Whole", 1000, false, nullptr, true, 0, {0, 0}, 1000},
    // Longer than the file: damaged, deleted, and the caller told to start over.
    {"Longer", 1200, false, nullptr, false, -200, {0, 0}, -1},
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
  if (c.stored >= 0) WriteStoredPart(temp, storedBytes, remote.size());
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
  EXPECT_EQ(std::filesystem::exists(ResumeMeta::PathFor(temp)), std::filesystem::exists(temp))
      << "the side file lives as long as the temporary file";
  if (c.succeeds) {
    ASSERT_EQ(out.successes, 1) << out.error;
    EXPECT_EQ(out.bytes, remote);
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
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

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

// Tests that a server ignoring the range and then dropping the connection leaves only the file's
// own leading bytes, which a later job completes into the right file.
TEST_P(ResumableKindTest, IgnoredRangeThenADropKeepsOnlyTheFilesOwnBytes) {
  const Resumable kind = GetParam();
  const std::string remote = PatternBytes(1000, 3);
  server.AddFile("/a.zip", remote);
  WriteStoredPart(TempPath(), remote.substr(0, 400), remote.size());
  server.PushFault("/a.zip", Fault().Only("GET").IgnoreRange().DropAfter(300));
  ZipOutcome first;
  StartResumable(kind, "/a.zip", first, TempPath());
  ASSERT_TRUE(RunUntilDone(first));
  ASSERT_EQ(first.failures, 1);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 300));

  std::shared_ptr<DownloadMachine> job;
  ASSERT_NO_FATAL_FAILURE(NextJobAsksOnlyForTheRest(kind, remote, 300, job));
}

// An error answer to the body request.
struct ErrorAnswerCase {
  const char* name;
  Fault fault;
  const char* error;
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const ErrorAnswerCase& c, std::ostream* os) { *os << c.name; }

const ErrorAnswerCase kErrorAnswerCases[] = {
    {"Whole500", Fault().Only("GET").Status(500), "HTTP/1.1 500 Internal Server Error"},
    {"CutShort500", Fault().Only("GET").Status(500).DropAfter(2000), "HTTP/1.1 500 Internal Server Error"},
    {"CutShort503", Fault().Only("GET").Status(503).DropAfter(10), "HTTP/1.1 503 Service Unavailable"},
    {"CutShort404", Fault().Only("GET").Status(404).DropAfter(700), "HTTP/1.1 404 Not Found"},
};

class ResumableErrorAnswerTest : public DownloadTest,
                                 public ::testing::WithParamInterface<std::tuple<Resumable, ErrorAnswerCase>> {};

// Tests that no byte of an answer of 400 or above reaches the stored part, however its transfer
// ends, and that the status is what the caller is told.
TEST_P(ResumableErrorAnswerTest, NoByteOfTheErrorPageReachesTheFile) {
  const auto& [kind, c] = GetParam();
  const std::string remote = PatternBytes(3000, 1);
  server.AddFile("/a.zip", remote);
  WriteStoredPart(TempPath(), remote.substr(0, 100), remote.size());
  server.PushFault("/a.zip", c.fault);
  ZipOutcome out;
  StartResumable(kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.error, c.error);
  EXPECT_FALSE(out.deleteTemp);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 100));

  std::shared_ptr<DownloadMachine> job;
  ASSERT_NO_FATAL_FAILURE(NextJobAsksOnlyForTheRest(kind, remote, 100, job));
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableErrorAnswerTest,
                         ::testing::Combine(kKinds, ::testing::ValuesIn(kErrorAnswerCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- a stored part resumes only the version of the file it came from ----

enum class IfRange { None, Etag, LastModified };

struct VersionCase {
  const char* name;
  Fault validators;      // what the server leaves out of every answer
  int changedLength;     // the file the second job finds: 0 the same, else new bytes of this length
  bool changeAfterHead;  // the change lands between the second job's HEAD and its GET
  bool dropSideFile;
  const char* range;     // the second job's Range header
  IfRange ifRange;       // and what its If-Range names
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

const VersionCase kVersionCases[] = {
    {"SameFile", Fault(), 0, false, false, "bytes=400-", IfRange::Etag},
    {"EtagChanged", Fault(), 1000, false, false, "", IfRange::None},
    {"ChangedAfterTheHead", Fault(), 1000, true, false, "bytes=400-", IfRange::Etag},
    {"LastModifiedOnly", Fault().NoEtag(), 0, false, false, "bytes=400-", IfRange::LastModified},
    {"LastModifiedChanged", Fault().NoEtag(), 1000, false, false, "", IfRange::None},
    {"LastModifiedChangedAfterTheHead", Fault().NoEtag(), 1000, true, false, "bytes=400-", IfRange::LastModified},
    {"NoValidatorSameLength", Fault().NoEtag().NoLastModified(), 0, false, false, "bytes=400-", IfRange::None},
    {"NoValidatorOtherLength", Fault().NoEtag().NoLastModified(), 1200, false, false, "", IfRange::None},
    {"NoSideFile", Fault(), 0, false, true, "", IfRange::None},
};

class ResumableVersionTest : public DownloadTest,
                             public ::testing::WithParamInterface<std::tuple<Resumable, VersionCase>> {};

// Tests that a part stored from one version of the remote file is never completed with the bytes
// of another: the recorded validator goes out as If-Range, a changed validator or length starts
// the file over, and so does a part with nothing recorded.
TEST_P(ResumableVersionTest, AStoredPartIsCompletedOnlyFromItsOwnVersion) {
  const auto& [kind, c] = GetParam();
  const std::string first = PatternBytes(1000, 1);
  const std::string second = c.changedLength ? PatternBytes(static_cast<size_t>(c.changedLength), 77) : first;
  server.AddFile("/a.zip", first);
  Fault drop = c.validators;
  server.PushFault("/a.zip", drop.Only("GET").DropAfter(400));
  if (c.validators.noEtag || c.validators.noLastModified) server.SetFault("/a.zip", c.validators);
  ZipOutcome dropped;
  StartResumable(kind, "/a.zip", dropped, TempPath());
  ASSERT_TRUE(RunUntilDone(dropped));
  ASSERT_EQ(ReadFile(TempPath()), first.substr(0, 400));
  if (c.dropSideFile) std::filesystem::remove(ResumeMeta::PathFor(TempPath()));

  if (c.changeAfterHead) {
    Fault change = c.validators;
    server.PushFault("/a.zip", change.Only("HEAD").ReplaceWith(second));
  } else {
    server.AddFile("/a.zip", second);
  }
  server.ClearRequests();
  ZipOutcome out;
  StartResumable(kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.bytes, second);
  auto gets = Seen("GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].Header("Range"), c.range);
  const std::string ifRange = gets[0].Header("If-Range");
  switch (c.ifRange) {
    case IfRange::None: EXPECT_EQ(ifRange, ""); break;
    case IfRange::Etag: EXPECT_EQ(ifRange.substr(0, 1), "\"") << ifRange; break;
    case IfRange::LastModified: EXPECT_NE(ifRange.find(" GMT"), std::string::npos) << ifRange; break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableVersionTest, ::testing::Combine(kKinds, ::testing::ValuesIn(kVersionCases)),
                         [](const auto& info) {
                           return KindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- a silent server ----

struct StallCase {
  const char* name;
  Resumable kind;
  Fault fault;  // stalls until the test ends
  const char* error;
  int64_t stored;  // what the temporary file holds after the failure
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const StallCase kStallCases[] = {
    {"ZipHead", Resumable::Zip, Fault().Only("HEAD").Stall(600'000), "No data received for 1 s", -1},
    {"ZipBody", Resumable::Zip, Fault().Only("GET").StallAt(300, 600'000), "No data received for 1 s", 300},
    {"ZipBeforeTheBody", Resumable::Zip, Fault().Only("GET").Stall(600'000), "No data received for 1 s", 0},
    {"HttpsBody", Resumable::Https, Fault().Only("GET").StallAt(300, 600'000), kLengthMismatchText, 300},
};

class ResumableStallTest : public DownloadTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ferry::platform::DeploymentSettings s;
    s.caBundle = ferry::test::TestCerts().caFile;
    s.downloadStallSeconds = 1;
    ferry::platform::InstallDeploymentSettings(s);
  }
  void TearDown() override {
    ferry::platform::InstallDeploymentSettings({});
    DownloadTest::TearDown();
  }
};

// Tests that a transfer which goes silent fails (with the stored part kept) once the setting's
// seconds pass without a byte, instead of waiting for ever.
TEST_P(ResumableStallTest, ASilentServerFailsTheJob) {
  const StallCase& c = GetParam();
  server.AddFile("/a.zip", PatternBytes(1000));
  server.PushFault("/a.zip", c.fault);
  ZipOutcome out;
  auto job = StartResumable(c.kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0; }, 60));
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.error, c.error);
  EXPECT_EQ(FileSize(TempPath()), c.stored);
  EXPECT_FALSE(Listed(job.get()));
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableStallTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a server that drips ----

struct DripCase {
  const char* name;
  Resumable kind;
  const char* error;  // the job's failure
};
void PrintTo(const DripCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kTooSlow = "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds";
const DripCase kDripCases[] = {
    {"Zip", Resumable::Zip, kTooSlow},
    // The HTTPS route ends a body cut short by its length check, as it does a dropped one.
    {"Https", Resumable::Https, kLengthMismatchText},
};

class ResumableDripTest : public DownloadTest, public ::testing::WithParamInterface<DripCase> {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ferry::platform::DeploymentSettings s;
    s.caBundle = ferry::test::TestCerts().caFile;
    s.downloadMinRateSeconds = 1;  // the default minimum of 1 KiB/s, over one second
    ferry::platform::InstallDeploymentSettings(s);
  }
  void TearDown() override {
    ferry::platform::InstallDeploymentSettings({});
    DownloadTest::TearDown();
  }
};

// Tests that a transfer which never goes silent but stays below the minimum rate for the window
// fails through the job's ordinary failure, keeping what arrived, instead of holding on for ever.
TEST_P(ResumableDripTest, AServerThatDripsFailsTheJob) {
  const DripCase& c = GetParam();
  server.AddFile("/a.zip", PatternBytes(100'000));
  // A byte every 100 ms stays far inside the 30 s silence limit.
  server.PushFault("/a.zip", Fault().Only("GET").DripAt(300, 100));
  ZipOutcome out;
  auto job = StartResumable(c.kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntil([&] { return out.total() > 0; }, 60));
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.error, c.error);
  EXPECT_GE(FileSize(TempPath()), 300);
  EXPECT_LT(FileSize(TempPath()), 100'000);
  // The cause reaches the caller, or the log where the failure's text is the length check.
  EXPECT_TRUE(out.error == kTooSlow || log.Contains(std::string("下载失败: ") + kTooSlow));
  EXPECT_FALSE(Listed(job.get()));
}

INSTANTIATE_TEST_SUITE_P(Table, ResumableDripTest, ::testing::ValuesIn(kDripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the device's storage fails ----

// Tests that a write the disk refuses ends the job as a storage failure naming the cause, with
// the stored part kept.
TEST_P(ResumableKindTest, AFullDiskIsAStorageFailureWithItsCause) {
  const Resumable kind = GetParam();
  server.AddFile("/a.zip", PatternBytes(300'000));
  ferry::test::FileSizeLimit limit(64 * 1024);
  ZipOutcome out;
  StartResumable(kind, "/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.failures, 1);
  // The caller learns from the error itself that room is missing, with the system's code.
  EXPECT_TRUE(out.failure.Is(ErrorCategory::Storage, StorageCode::Full)) << out.failure.ToString();
  EXPECT_EQ(out.failure.rawCode, EFBIG);
  EXPECT_EQ(out.error, TempPath() + ": " + std::strerror(EFBIG));
  EXPECT_FALSE(out.deleteTemp);
  EXPECT_TRUE(log.Contains("[DownloadMachine] cannot store the download: " + out.error));
  EXPECT_EQ(FileSize(TempPath()), 64 * 1024);
}

// Tests that a file already handed over (and kept, as when the process ends before the launch
// flow empties its temporary folder) is handed over again by a later job without a transfer.
TEST_P(ResumableKindTest, AFinishedFileIsHandedOverAgainWithoutABodyRequest) {
  const std::string remote = PatternBytes(5000, 2);
  server.AddFile("/a.zip", remote);
  ZipOutcome first;
  StartResumable(GetParam(), "/a.zip", first, TempPath());
  ASSERT_TRUE(RunUntilDone(first));
  ASSERT_EQ(first.successes, 1) << first.error;
  first.view.reset();  // the view holds the file until its reader is done with it
  server.ClearRequests();
  ZipOutcome again;
  StartResumable(GetParam(), "/a.zip", again, TempPath());
  ASSERT_TRUE(RunUntilDone(again));
  ASSERT_EQ(again.successes, 1) << again.error;
  EXPECT_EQ(again.bytes, remote);
  EXPECT_TRUE(Seen("GET").empty());
}

// Tests that a job failing on the network is a network error, not a storage one, and keeps what
// the transfer said: the answer's status, or libcurl's code when no answer came.
TEST_P(ResumableKindTest, ANetworkFailureKeepsTheStatusOrTheTransfersCode) {
  server.AddFile("/a.zip", PatternBytes(1000));
  const struct {
    const char* what;
    std::string url;
    NetworkCode code;
    int32_t status;
    std::optional<int64_t> curlCode;  // the transfer's own end after an error answer is the job's
  } cases[] = {
      {"an error answer", server.Url("/a.zip"), NetworkCode::Status, 500, std::nullopt},
      {"no answer", "http://127.0.0.1:1/a.zip", NetworkCode::Transfer, 0, CURLE_COULDNT_CONNECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.status != 0) server.PushFault("/a.zip", Fault().Only("GET").Status(c.status));
    ZipOutcome out;
    const std::string temp = TempPath(std::string(c.what) + ".temp");
    if (GetParam() == Resumable::Zip) {
      manager()->DownloadZipFile(c.url, temp, OnBytes(out), OnFail(out));
    } else {
      StartHttps(c.url, out, temp);
    }
    ASSERT_TRUE(RunUntilDone(out));
    ASSERT_EQ(out.failures, 1);
    EXPECT_TRUE(out.failure.Is(ErrorCategory::Network, c.code)) << out.failure.ToString();
    EXPECT_EQ(out.failure.httpStatus, c.status);
    if (c.curlCode) {
      EXPECT_EQ(out.failure.rawCode, *c.curlCode);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ResumableKindTest, kKinds, [](const auto& info) { return KindName(info.param); });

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
