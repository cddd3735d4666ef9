#pragma once
// Download tests: a fresh engine, the real http transport and a loopback server with files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ferry/net/download.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/platform/net/net_thread.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace Framework::Inner::test {

// The test-support names every download test uses.
using ferry::test::Fault;
using ferry::test::PatternBytes;
using ferry::test::ReadFile;
using ferry::test::WriteFile;

// Everything a zip job reported: counts guard the one-callback rule.
struct ZipOutcome {
  int successes = 0;
  int failures = 0;
  std::string bytes;  // copied out of the view
  std::shared_ptr<const MappedFile> view;
  std::string error;
  ferry::platform::Error failure;
  bool deleteTemp = false;
  int total() const { return successes + failures; }
};

// The resumable job a shared scenario runs against.
enum class Resumable { Zip = 0, Https = 1 };
inline void PrintTo(Resumable r, std::ostream* os) { *os << (r == Resumable::Zip ? "Zip" : "Https"); }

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
    return [&out](const ferry::platform::Error& error, bool deleteTemp) {
      ++out.failures;
      out.error = error.text;
      out.failure = error;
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

  // A stored part as an earlier run leaves it: the leading bytes, and the side file recording the
  // remote file's length without a validator (so it resumes on the length alone).
  static void WriteStoredPart(const std::string& temp, const std::string& bytes, size_t remoteLength) {
    WriteFile(temp, bytes);
    ResumeMeta meta;
    meta.length = static_cast<int64_t>(remoteLength);
    ASSERT_TRUE(meta.Write(temp).ok());
  }

  // A body request that drops after dropAfter bytes, on top of stored bytes already in the file;
  // first holds the outcome of that job.
  void DropTheBodyOnce(Resumable kind, const std::string& remote, size_t stored, size_t dropAfter,
                       ZipOutcome& first) {
    server.AddFile("/a.zip", remote);
    WriteStoredPart(TempPath(), remote.substr(0, stored), remote.size());
    server.PushFault("/a.zip", Fault().Only("GET").DropAfter(dropAfter));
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
