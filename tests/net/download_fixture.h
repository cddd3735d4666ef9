#pragma once
// Download tests: a fresh engine, the real http transport and a loopback server with files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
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

  std::shared_ptr<ZipDownloadMachine> StartZip(const std::string& path, ZipOutcome& out,
                                               const std::string& temp) {
    return manager()->DownloadZipFile(
        server.Url(path), temp,
        [&out](const std::shared_ptr<const MappedFile>& view) {
          ++out.successes;
          out.view = view;
          out.bytes.assign(reinterpret_cast<const char*>(view->data()), view->size());
        },
        [&out](const std::string& error, bool deleteTemp) {
          ++out.failures;
          out.error = error;
          out.deleteTemp = deleteTemp;
        });
  }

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

  std::shared_ptr<HttpsDownloadMachine> StartHttps(const std::string& url, ZipOutcome& out, const std::string& temp) {
    return manager()->DownloadFileByHttps(url, temp, OnBytes(out), OnFail(out));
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
