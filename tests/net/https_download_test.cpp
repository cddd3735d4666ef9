/*
 * Checks the https job: its log lines, the certificate check for address URLs, and how it resumes
 * a stored part. Most tests first plant leading bytes with WriteStoredPart, then start the job and
 * compare the callbacks, the file and the requests seen. A refusal before the body leaves the
 * delete flag false, while a body that ends short sets it; the bytes stay in the file in both
 * cases. Faults and stored parts must be in place before the job starts.
 */
#include <gtest/gtest.h>

#include "ferry/net/download_texts.h"
#include "tests/net/download_fixture.h"

namespace Framework::Inner::test {
namespace {

using ferry::test::TestCerts;
using ferry::test::TestHttpServer;

// The numbers come from a resume: 400 of 1000 bytes are stored, so 600 remain, and the closing
// line shows the file's length beside the expected one.
TEST_F(DownloadTest, HttpsLogsTheLengthsAndTheFinalCheck) {
  server.AddFile("/a.zip", PatternBytes(1000));
  WriteStoredPart(TempPath(), PatternBytes(400), 1000);
  ZipOutcome out;
  StartHttps(server.Url("/a.zip"), out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_TRUE(log.Contains("[下载]: 开始下载：" + server.Url("/a.zip")));
  EXPECT_TRUE(log.Contains("[DownloadMachine]：需要下载的文件数据长度：1000"));
  EXPECT_TRUE(log.Contains("[DownloadMachine]:开启断点续传，已下载的数据长度：400, 仍需下载的数据长度：600"));
  EXPECT_TRUE(log.Contains("下载成功: " + TempPath()));
  EXPECT_TRUE(log.Contains("fileStream.Length = 1000 1000"));
}

TEST_F(DownloadTest, HttpsGetRefusedBeforeTheBodyKeepsTheFile) {
  server.AddFile("/a.zip", PatternBytes(1000));
  WriteStoredPart(TempPath(), PatternBytes(100), 1000);
  // Limited to GET so that the HEAD still succeeds and the refusal meets the request for the body.
  server.PushFault("/a.zip", Fault().Only("GET").Status(500));
  ZipOutcome out;
  StartHttps(server.Url("/a.zip"), out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.error, "HTTP/1.1 500 Internal Server Error");
  EXPECT_FALSE(out.deleteTemp);
  EXPECT_EQ(ReadFile(TempPath()), PatternBytes(100)) << "an error body never reaches the file";
}

// ---- the address route over TLS ----

struct RouteCase {
  const char* name;
  // True passes host and user agent through IPBaseArgs; false uses the plain constructor, which
  // takes neither.
  bool ipRoute;
  // Both the name the certificate must match and the one expected in the Host header.
  const char* host;
  bool accepted;
};
// Names the case in test listings (the default prints raw bytes).
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class HttpsRouteTest : public DownloadTest, public ::testing::WithParamInterface<RouteCase> {
 protected:
  // A separate server, because these cases need the cdn certificate.
  TestHttpServer cdn{TestCerts().cdn};
};

// Tests that an address URL is fetched only when the certificate matches the host name sent.
TEST_P(HttpsRouteTest, CertificateIsCheckedForTheHostName) {
  const RouteCase& c = GetParam();
  const std::string remote = PatternBytes(20000, 4);
  cdn.AddFile("/a.zip", remote);
  // The stored 5000 bytes serve both outcomes: an accepted job resumes after them, a refused one
  // must leave them untouched.
  WriteStoredPart(TempPath(), remote.substr(0, 5000), remote.size());
  auto args = c.ipRoute ? HttpsDownloadArgs::IPBaseArgs(cdn.Url("/a.zip"), 1, TempPath(), c.host, "HttpDNS-Safe-Test")
                        : std::make_shared<HttpsDownloadArgs>(cdn.Url("/a.zip"), 1, TempPath());
  ZipOutcome out;
  auto job = manager()->DownloadFileByHttps(args, OnBytes(out), OnFail(out));
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  ASSERT_EQ(out.total(), 1);
  if (!c.accepted) {
    ASSERT_EQ(out.failures, 1);
    EXPECT_FALSE(out.deleteTemp);
    EXPECT_FALSE(out.error.empty());
    EXPECT_TRUE(cdn.Requests().empty()) << "refused during the handshake";
    EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 5000));
    return;
  }
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.bytes, remote);
  auto seen = cdn.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[1].method, "GET");
  for (const auto& r : seen) {
    // The header carries the host name with the server's port, although the URL holds an address.
    EXPECT_EQ(r.Header("Host"), std::string(c.host) + ":" + std::to_string(cdn.port()));
    EXPECT_EQ(r.Header("User-Agent"), "HttpDNS-Safe-Test");
  }
  EXPECT_EQ(seen[1].Header("Range"), "bytes=5000-");
}

// WrongName sends a name the certificate does not cover; BareAddress gives no name, which leaves
// the URL's own address to be checked.
INSTANTIATE_TEST_SUITE_P(Table, HttpsRouteTest,
                         ::testing::Values(RouteCase{"RightName", true, "cdn.ferry.test", true},
                                           RouteCase{"WrongName", true, "wrong.ferry.test", false},
                                           RouteCase{"BareAddress", false, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The manager puts its callbacks into the caller's own record, replacing the handler set before,
// and leaves the other fields as they were.
TEST_F(DownloadTest, HttpsCallerRecordKeepsItsFieldsAndGetsTheCallbacks) {
  auto args = HttpsDownloadArgs::IPBaseArgs("https://127.0.0.1:1/a.zip", 5, TempPath(), "cdn.ferry.test", "UA");
  args->SuccessHandler = [](const std::shared_ptr<const MappedFile>&) { ADD_FAILURE() << "replaced"; };
  ZipOutcome out;
  auto job = manager()->DownloadFileByHttps(args, OnBytes(out), OnFail(out));
  EXPECT_EQ(args->MaxReqestTime, 5);
  EXPECT_TRUE(args->useIpBaseUrl);
  EXPECT_EQ(args->Host, "cdn.ferry.test");
  EXPECT_EQ(args->UserAgent, "UA");
  ASSERT_TRUE(RunUntilDone(out));
  Linger(5);
  EXPECT_EQ(out.failures, 1) << "one attempt, whatever the record allows";
  EXPECT_EQ(out.total(), 1);
}

// ---- interrupted bodies ----

class HttpsResumeTest : public DownloadTest {};

TEST_F(HttpsResumeTest, ADroppedConnectionFailsWithTheDeleteFlagAndTheFileHoldsWhatArrived) {
  const std::string remote = PatternBytes(10000, 3);
  ZipOutcome first;
  // A fatal assertion inside the helper returns from the helper alone; this wrapper makes it end
  // the test as well. The job has 1000 bytes stored and receives 4000, so the file ends at 5000 of
  // 10000.
  ASSERT_NO_FATAL_FAILURE(DropTheBodyOnce(Resumable::Https, remote, 1000, 4000, first));
  EXPECT_EQ(first.error, kLengthMismatchText);
  // The handler here just records the flag and deletes nothing, so the file is still there for the
  // next job.
  EXPECT_TRUE(first.deleteTemp);
  EXPECT_TRUE(log.Contains("下载失败: "));
  EXPECT_TRUE(log.Contains("fileStream.Length = 5000 10000"));
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 5000));

  // Kept anyway, the file is a sound prefix: a new job asks only for the rest.
  std::shared_ptr<DownloadMachine> job;
  NextJobAsksOnlyForTheRest(Resumable::Https, remote, 5000, job);
}

TEST_F(HttpsResumeTest, ProgressCountsTheStoredPartInTheFirstReport) {
  const std::string remote = PatternBytes(12000, 8);
  server.AddFile("/a.zip", remote);
  WriteStoredPart(TempPath(), remote.substr(0, 5000), remote.size());
  // The stall holds the total at 5000 stored plus 2000 received, the 7000 that the wait below
  // looks for.
  server.PushFault("/a.zip", Fault().Only("GET").StallAt(2000, 3000));
  ZipOutcome out;
  auto job = StartHttps(server.Url("/a.zip"), out, TempPath());
  uint64_t firstGrowth = 0;
  ASSERT_TRUE(RunUntil([&] {
    // Keeps the first growth that is not zero. It is read before the total is tested, so a report
    // in the last frame is not missed.
    if (firstGrowth == 0) firstGrowth = job->GetPreFrameDownloadDataLength();
    return job->EverDownloadDataLength() == 7000;
  }));
  // A lower bound, since body bytes may arrive in the same frame as the stored part and raise the
  // first report above 5000.
  EXPECT_GE(firstGrowth, 5000u) << "the stored part counts as growth";
  // Progress still reads 0 with 7000 of 12000 bytes present, so the byte counter is what shows the
  // advance here.
  EXPECT_EQ(job->GetDownloadProgress(), 0.0f);
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.bytes, remote);
  // The counter includes the stored part: 5000 plus the 7000 fetched.
  EXPECT_EQ(job->EverDownloadDataLength(), 12000u);
}

}  // namespace
}  // namespace Framework::Inner::test
