/*
 * Runs WebRequest on file: and jar: addresses, with files and zips that the tests write into a
 * temporary folder. The fixture registers the local transports; Run then sends a request and steps
 * frames until it is done. Jar and Escaped build the addresses, and ChunkRecorder stands in as the
 * download handler where a test must know how the bytes arrived and on which thread. Failures of
 * reading show as connection errors with response code 0, since no HTTP server is involved.
 */
#include "ferry/platform/local_web_transport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_fixture.h"

namespace ferry::platform {
namespace {

using Result = WebRequest::Result;

// Escapes like a file URI path ("/" kept).
std::string Escaped(const std::string& path) { return FileUriFromPath(path).substr(std::string("file://").size()); }

std::string Jar(const std::filesystem::path& zip, const std::string& entry) {
  return "jar:" + FileUriFromPath(zip.string()) + "!/" + Escaped(entry);
}

// Fills n bytes from a fixed seed, so the same n gives the same content on each run. The unsigned
// arithmetic wraps by definition, and bits 16 to 23 of the state become the byte.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Records how the body arrived.
class ChunkRecorder : public DownloadHandler {
 public:
  explicit ChunkRecorder(bool refuse = false) : refuse_(refuse) {}
  // Called off the main thread, so the mutex guards the fields. The chunk is recorded even when it
  // is refused; returning false is what ends the request as a data processing error.
  bool ReceiveData(const uint8_t* data, size_t size) override {
    std::lock_guard lock(mutex);
    body.append(reinterpret_cast<const char*>(data), size);
    ++chunks;
    threads.insert(std::this_thread::get_id());
    return !refuse_;
  }
  std::mutex mutex;
  std::string body;
  int chunks = 0;
  std::set<std::thread::id> threads;

 private:
  bool refuse_;
};

class LocalWebTransportTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterLocalWebTransports();
  }
  // Returns the request it was given, so that a check can be chained, as in Get(url)->text().
  std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> r) {
    r->SendWebRequest();
    EXPECT_TRUE(RunUntil([&] { return r->IsDone(); }));
    return r;
  }
  std::shared_ptr<WebRequest> Get(const std::string& url) { return Run(WebRequest::Get(url)); }

  test::TempDir dir;
};

TEST_F(LocalWebTransportTest, FileAddressesWithEscapedNamesAreRead) {
  // These names hold characters that mean something in a URI. "%41" must come back as those three
  // characters: decoded once too often it would become "A" and name another file.
  const std::vector<std::string> names = {"plain.txt", "with space.json", "百分比 %41 #1?.txt", "a+b&c=d;e.txt"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    test::WriteFile(dir / name, "content of " + name);
    auto r = Get(FileUriFromPath((dir / name).string()));
    EXPECT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_EQ(r->text(), "content of " + name);
    EXPECT_EQ(r->responseCode(), 0);
  }
  test::WriteFile(dir / "local.txt", "x");
  // A host of "localhost" means this machine, so the address reads the same file as one with an
  // empty host.
  EXPECT_EQ(Get("file://localhost" + Escaped((dir / "local.txt").string()))->text(), "x");
}

TEST_F(LocalWebTransportTest, MissingFilesAndEntriesAreConnectionErrorsThatSayWhat) {
  test::MakeZip(dir / "app.zip", {{"assets/a.txt", "A"}});
  struct Case {
    std::string url;
    std::string says;
  };
  const std::vector<Case> cases = {
      {FileUriFromPath((dir / "missing.txt").string()), "No such file or directory"},
      {FileUriFromPath(dir.str()), "Is a directory"},
      {Jar(dir / "app.zip", "assets/missing.txt"), "no such entry"},
      {Jar(dir / "app.zip", "assets"), "no such entry"},  // folders are not entries to read
      {Jar(dir / "missing.zip", "assets/a.txt"), "missing.zip"},
      {"jar:" + FileUriFromPath((dir / "app.zip").string()) + "/assets/a.txt", "Malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // GET and HEAD must fail alike, so a HEAD cannot be answered without looking for the file or
    // entry.
    for (auto make : {&WebRequest::Get, &WebRequest::Head}) {
      auto r = Run(make(c.url));
      EXPECT_EQ(r->result(), Result::ConnectionError);
      EXPECT_TRUE(r->isNetworkError());
      EXPECT_EQ(r->responseCode(), 0);
      EXPECT_NE(r->error().find(c.says), std::string::npos) << r->error();
    }
  }
}

TEST_F(LocalWebTransportTest, HeadGivesTheLengthOnly) {
  test::WriteFile(dir / "f.bin", Bytes(1000));
  test::MakeZip(dir / "app.zip", {{"assets/e.bin", Bytes(777)}});
  for (auto [url, length] : {std::pair{FileUriFromPath((dir / "f.bin").string()), "1000"},
                             std::pair{Jar(dir / "app.zip", "assets/e.bin"), "777"}}) {
    auto handler = std::make_shared<ChunkRecorder>();
    auto r = WebRequest::Head(url);
    r->SetDownloadHandler(handler);
    Run(r);
    EXPECT_EQ(r->result(), Result::Success) << r->error();
    // The transport supplies this header itself from the size of the file or entry; the lookup is
    // in lower case.
    EXPECT_EQ(r->GetResponseHeader("content-length"), length);
    EXPECT_EQ(handler->chunks, 0);
  }
}

TEST_F(LocalWebTransportTest, PackageEntriesAreReadWithEscapedNames) {
  test::MakeZip(dir / "app.zip", {{"assets/HttpDNSConfig.json", "{\"mode\":1}"},
                                  {"assets/Localization/CN.json", "{\"SYSTEM_1\":\"你好\"}"},
                                  {"assets/名 字 %.txt", "escaped"},
                                  {"lib/other.so", "not an asset"}});
  EXPECT_EQ(Get(Jar(dir / "app.zip", "assets/HttpDNSConfig.json"))->text(), "{\"mode\":1}");
  EXPECT_EQ(Get(Jar(dir / "app.zip", "assets/Localization/CN.json"))->text(), "{\"SYSTEM_1\":\"你好\"}");
  auto r = Get(Jar(dir / "app.zip", "assets/名 字 %.txt"));
  EXPECT_EQ(r->result(), Result::Success) << r->error();
  EXPECT_EQ(r->text(), "escaped");
  // The package's own address form, unescaped, as the application reports it.
  EXPECT_EQ(Get("jar:file://" + (dir / "app.zip").string() + "!/assets/HttpDNSConfig.json")->text(), "{\"mode\":1}");
}

TEST_F(LocalWebTransportTest, LargeBodiesStreamInChunksOffTheMainThread) {
  // 3 MiB and 17 bytes, so that a last chunk smaller than a round buffer size is covered too. More
  // than 10 chunks means they average below about 286 kB, which rules out one read of the whole
  // body.
  const std::string big = Bytes(3 * 1024 * 1024 + 17);
  test::WriteFile(dir / "big.bin", big);
  test::MakeZip(dir / "app.zip", {{"assets/big.bin", big}, {"assets/small.txt", "s"}});
  for (const auto& url : {FileUriFromPath((dir / "big.bin").string()), Jar(dir / "app.zip", "assets/big.bin")}) {
    SCOPED_TRACE(url);
    auto handler = std::make_shared<ChunkRecorder>();
    auto r = WebRequest::Get(url);
    r->SetDownloadHandler(handler);
    Run(r);
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_GT(handler->chunks, 10);
    // A plain comparison keeps a mismatch from printing megabytes of binary, as EXPECT_EQ would.
    EXPECT_TRUE(handler->body == big);
    EXPECT_EQ(r->downloadedBytes(), big.size());
    EXPECT_EQ(r->downloadProgress(), 1.0f);
    EXPECT_EQ(handler->threads.count(std::this_thread::get_id()), 0u);
  }
}

TEST_F(LocalWebTransportTest, ARefusingHandlerEndsAsADataProcessingError) {
  test::WriteFile(dir / "f.txt", "data");
  auto r = WebRequest::Get(FileUriFromPath((dir / "f.txt").string()));
  r->SetDownloadHandler(std::make_shared<ChunkRecorder>(true));
  Run(r);
  EXPECT_EQ(r->result(), Result::DataProcessingError);
}

TEST_F(LocalWebTransportTest, ThePackageIndexIsReadOncePerPackageUntilTheZipChanges) {
  test::MakeZip(dir / "app.zip", {{"assets/a.txt", "A"}, {"assets/b.txt", "B"}});
  // Only differences from this value are checked, because earlier tests may have raised the
  // counter already.
  const size_t before = PackageIndexLoads();
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < 8; ++i) {
    requests.push_back(WebRequest::Get(Jar(dir / "app.zip", i % 2 ? "assets/a.txt" : "assets/b.txt")));
    requests.back()->SendWebRequest();  // all at once: the first readers share one index read
  }
  // An entry that does not exist is also answered from the shared index: nine requests, one load.
  requests.push_back(WebRequest::Head(Jar(dir / "app.zip", "assets/missing")));
  requests.back()->SendWebRequest();
  ASSERT_TRUE(RunUntil([&] {
    for (auto& r : requests)
      if (!r->IsDone()) return false;
    return true;
  }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(requests[i]->text(), i % 2 ? "A" : "B");
  EXPECT_EQ(PackageIndexLoads() - before, 1u);

  // Rewriting the zip under the same path must make the kept index stale. The next read loads it a
  // second time, and b.txt, gone from the new zip, is no longer found.
  test::MakeZip(dir / "app.zip", {{"assets/a.txt", "new A"}});
  EXPECT_EQ(Get(Jar(dir / "app.zip", "assets/a.txt"))->text(), "new A");
  EXPECT_EQ(Get(Jar(dir / "app.zip", "assets/b.txt"))->result(), Result::ConnectionError);
  EXPECT_EQ(PackageIndexLoads() - before, 2u);
}

TEST_F(LocalWebTransportTest, AnAbortedReadEndsOnceAsAborted) {
  // 8 MiB gives the read little chance to finish before the Abort that follows the send.
  test::WriteFile(dir / "big.bin", Bytes(8 * 1024 * 1024));
  auto r = WebRequest::Get(FileUriFromPath((dir / "big.bin").string()));
  r->SendWebRequest();
  r->Abort();
  ASSERT_TRUE(RunUntil([&] { return r->IsDone(); }));
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
  // Further frames give a late end of the read time to arrive; it must not replace the result.
  StepFrames(3);
  EXPECT_EQ(r->error(), "Request aborted");
}

}  // namespace
}  // namespace ferry::platform
