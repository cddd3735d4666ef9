#pragma once
// Download tests: a fresh engine, the real http transport and a loopback server with files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/download_texts.h"
#include "platform/net/http_web_transport.h"
#include "platform/net/net_thread.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace Framework::Inner::test {

// Everything a zip job reported: counts guard the one-callback rule.
struct ZipOutcome {
  int successes = 0;
  int failures = 0;
  std::string bytes;  // copied out of the view
  std::shared_ptr<const MappedFile> view;
  std::string error;
  bool deleteTemp = false;
  int total() const { return successes + failures; }
};

// The resumable job a shared scenario runs against; also the index of per-job columns.
enum class Resumable { Zip = 0, Https = 1 };

// One resume scenario against a 1000-byte remote file.
struct ResumeCase {
  const char* name;
  int stored;  // -1: no temporary file
  bool ignoreRange;
  const char* range;  // expected Range header of the GET; nullptr: no GET at all; "": GET without one
  bool succeeds;
  int64_t need;
  // The job's progress counter at the end, by Resumable: the zip job counts what this attempt
  // received, the HTTPS job its place in the temporary file.
  uint64_t position[2];
  int64_t fileAfter;
};

inline const ResumeCase kResumeCases[] = {
    {"NoFile", -1, false, "", true, 1000, {1000, 1000}, 1000},
    {"EmptyFile", 0, false, "bytes=0-", true, 1000, {1000, 1000}, 1000},
    {"PartHonoured", 400, false, "bytes=400-", true, 600, {600, 1000}, 1000},
    {"PartIgnored", 400, true, "bytes=400-", false, 600, {1000, 1400}, 1400},
    {"Whole", 1000, false, nullptr, true, 0, {0, 0}, 1000},
    {"Longer", 1200, false, nullptr, true, -200, {0, 0}, 1200},
};

// A HEAD answer a resumable job cannot use.
struct HeadCase {
  const char* name;
  ferry::test::Fault fault;
  const char* error;  // nullptr: whatever text the transport gives
};

inline const HeadCase kHeadCases[] = {
    {"Refused405", ferry::test::Fault().Only("HEAD").Status(405), "HTTP/1.1 405 Method Not Allowed"},
    {"Missing404", ferry::test::Fault().Only("HEAD").Status(404), "HTTP/1.1 404 Not Found"},
    {"ServerError500", ferry::test::Fault().Only("HEAD").Status(500), nullptr},
    {"NoLength", ferry::test::Fault().Only("HEAD").NoLength(), kNoUsableLengthText},
};

class DownloadTest : public ferry::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ferry::platform::net::RegisterHttpWebTransports();
    ferry::platform::net::SetCaBundle(ferry::test::TestCerts().caFile);
  }
  void TearDown() override {
    server.ReleaseStalls();
    EngineTest::TearDown();
  }

  Download* manager() { return Download::Instance(); }
  std::string TempPath(const std::string& name = "asset.temp") const { return (dir / name).string(); }

  // The outcome's two callbacks, for the jobs that hand over a file.
  static FileBytesHandler OnBytes(ZipOutcome& out) {
    return [&out](const std::shared_ptr<const MappedFile>& view) {
      ++out.successes;
      out.view = view;
      out.bytes.assign(reinterpret_cast<const char*>(view->data()), view->size());
    };
  }
  static DownloadFailHandler OnFail(ZipOutcome& out) {
    return [&out](const std::string& error, bool deleteTemp) {
      ++out.failures;
      out.error = error;
      out.deleteTemp = deleteTemp;
    };
  }

  std::shared_ptr<ZipDownloadMachine> StartZip(const std::string& path, ZipOutcome& out,
                                               const std::string& temp) {
    return manager()->DownloadZipFile(server.Url(path), temp, OnBytes(out), OnFail(out));
  }

  std::shared_ptr<HttpsDownloadMachine> StartHttps(const std::string& url, ZipOutcome& out, const std::string& temp) {
    return manager()->DownloadFileByHttps(url, temp, OnBytes(out), OnFail(out));
  }

  std::shared_ptr<DownloadMachine> StartResumable(Resumable kind, const std::string& path, ZipOutcome& out,
                                                  const std::string& temp) {
    if (kind == Resumable::Zip) return StartZip(path, out, temp);
    return StartHttps(server.Url(path), out, temp);
  }

  // Runs one resume row to its single outcome; job is the finished job, for checks of its own.
  void RunResumeCase(Resumable kind, const ResumeCase& c, std::shared_ptr<DownloadMachine>& job) {
    using ferry::test::PatternBytes;
    const std::string remote = PatternBytes(1000);
    server.AddFile("/a.zip", remote);
    const std::string temp = TempPath();
    // A stored part longer than the file still starts with the file's bytes.
    std::string storedBytes = PatternBytes(static_cast<size_t>(std::max(c.stored, 0)));
    if (c.stored >= 0) ferry::test::WriteFile(temp, storedBytes);
    if (c.ignoreRange) server.SetFault("/a.zip", ferry::test::Fault().Only("GET").IgnoreRange());

    ZipOutcome out;
    job = StartResumable(kind, "/a.zip", out, temp);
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
    }
    EXPECT_EQ(job->GetNeedDownloadDataLength(), c.need);
    EXPECT_EQ(job->EverDownloadDataLength(), c.position[static_cast<int>(kind)]);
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

  // Runs one unusable HEAD answer: the job fails at once, asks for no body and keeps the file.
  void RunHeadFailureCase(Resumable kind, const HeadCase& c) {
    using ferry::test::PatternBytes;
    server.AddFile("/a.zip", PatternBytes(1000));
    ferry::test::WriteFile(TempPath(), PatternBytes(100));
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
    EXPECT_EQ(ferry::test::ReadFile(TempPath()), PatternBytes(100)) << "the stored part stays for a later resume";
  }

  // A body request that drops after dropAfter bytes, on top of stored bytes already in the file;
  // first holds the outcome of that job.
  void DropTheBodyOnce(Resumable kind, const std::string& remote, size_t stored, size_t dropAfter,
                       ZipOutcome& first) {
    server.AddFile("/a.zip", remote);
    ferry::test::WriteFile(TempPath(), remote.substr(0, stored));
    server.PushFault("/a.zip", ferry::test::Fault().Only("GET").DropAfter(dropAfter));
    StartResumable(kind, "/a.zip", first, TempPath());
    ASSERT_TRUE(RunUntilDone(first));
    ASSERT_EQ(first.failures, 1);
  }

  // A new job over the same temporary file completes it, asking only for what it lacks from from.
  void NextJobAsksOnlyForTheRest(Resumable kind, const std::string& remote, size_t from,
                                 std::shared_ptr<DownloadMachine>& job) {
    server.ClearRequests();
    ZipOutcome second;
    job = StartResumable(kind, "/a.zip", second, TempPath());
    ASSERT_TRUE(RunUntilDone(second));
    ASSERT_EQ(second.successes, 1) << second.error;
    EXPECT_EQ(second.bytes, remote);
    ASSERT_EQ(Seen("GET").size(), 1u);
    EXPECT_EQ(Seen("GET")[0].Header("Range"), "bytes=" + std::to_string(from) + "-");
  }

  // Tests that a pause while the HEAD is pending writes nothing and the resume starts a new run.
  void PauseDuringTheHeadThenResume(Resumable kind) {
    server.AddFile("/a.zip", ferry::test::PatternBytes(1000));
    server.PushFault("/a.zip", ferry::test::Fault().Only("HEAD").Stall(3000));
    ZipOutcome out;
    auto job = StartResumable(kind, "/a.zip", out, TempPath());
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

  // The pause scenario's remote file, whose body stalls once kStalledAt bytes are stored.
  static constexpr int64_t kStalledAt = 30000;
  static std::string StalledRemote() { return ferry::test::PatternBytes(100000, 9); }

  // Starts a fresh job whose body stalls at kStalledAt, and waits until the file holds that much.
  void StallTheBody(Resumable kind, ZipOutcome& out, std::shared_ptr<DownloadMachine>& job) {
    server.AddFile("/a.zip", StalledRemote());
    server.PushFault("/a.zip", ferry::test::Fault().Only("GET").StallAt(kStalledAt, 3000));
    job = StartResumable(kind, "/a.zip", out, TempPath());
    ASSERT_TRUE(RunUntil([&] { return FileSize(TempPath()) == kStalledAt; }, 5));
  }

  // After a pause in the stalled body: the resume fetches only the rest and the job ends once.
  void ResumeFetchesOnlyTheRest(const ZipOutcome& out, const DownloadMachine& job, uint64_t position) {
    engine().NotifyApplicationPause(false);
    ASSERT_TRUE(RunUntilDone(out));
    Linger();
    ASSERT_EQ(out.successes, 1) << out.error;
    EXPECT_EQ(out.failures, 0);
    EXPECT_EQ(out.bytes, StalledRemote());
    auto gets = Seen("GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].Header("Range"), "bytes=" + std::to_string(kStalledAt) + "-");
    EXPECT_EQ(job.EverDownloadDataLength(), position);
    EXPECT_TRUE(manager()->allLoadingMachines().empty());
  }

  bool RunUntilDone(const ZipOutcome& out) {
    return RunUntil([&] { return out.total() > 0; }, 8);
  }

  // Frames with real time passing, for showing that nothing more happens.
  void Linger(int frames = 20) {
    for (int i = 0; i < frames; ++i) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool Listed(const DownloadMachine* m) {
    for (const auto& j : manager()->allLoadingMachines())
      if (j.get() == m) return true;
    return false;
  }

  std::vector<ferry::test::SeenRequest> Seen(const std::string& method) const {
    std::vector<ferry::test::SeenRequest> out;
    for (auto& r : server.Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  static int64_t FileSize(const std::string& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<int64_t>(n);
  }

  ferry::test::TempDir dir;
  ferry::test::TestHttpServer server;
};

}  // namespace Framework::Inner::test
