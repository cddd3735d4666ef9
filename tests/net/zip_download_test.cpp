/*
 * Runs zip downloads against a test server and checks what reaches the handlers, the log and the
 * temporary file. That file carries the state from one attempt or job to the next: a HEAD probes
 * the archive, and the length already stored decides where the following GET starts. Tests
 * therefore write stored parts and queue faults before they start the job. They then run frames
 * until an outcome arrives, or pause or quit the engine midway and look at what the file kept.
 */
#include <gtest/gtest.h>

#include "tests/net/download_fixture.h"

namespace Framework::Inner::test {
namespace {

TEST_F(DownloadTest, ZipLogsTheLengthsOfAFreshAndAResumedDownload) {
  server.AddFile("/a.zip", PatternBytes(1000));
  ZipOutcome first;
  StartZip("/a.zip", first, TempPath());
  ASSERT_TRUE(RunUntilDone(first));
  EXPECT_TRUE(log.Contains("[下载]: 开始下载：" + server.Url("/a.zip")));
  EXPECT_TRUE(log.Contains("[DownloadMachine]：需要下载的文件数据长度：1000}"));
  EXPECT_TRUE(log.Contains("[DownloadMachine]:未检测到断点续传的数据！需要下载的数据长度：1000"));

  // A file name of its own keeps the first download's leftovers out of this run. 400 of 1000 bytes
  // are stored, so the log must report 600 still to fetch.
  WriteStoredPart(TempPath("b.temp"), PatternBytes(400), 1000);
  ZipOutcome second;
  StartZip("/a.zip", second, TempPath("b.temp"));
  ASSERT_TRUE(RunUntilDone(second));
  EXPECT_TRUE(log.Contains("[DownloadMachine]:开启断点续传，已下载的数据长度：400, 任需下载的数据长度：600"));
}

TEST_F(DownloadTest, ZipHandsOverAViewThatOutlivesTheTemporaryFile) {
  const std::string remote = PatternBytes(64 * 1024, 7);
  server.AddFile("/a.zip", remote);
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.successes, 1);
  std::filesystem::remove(TempPath());  // the launch flow empties its temporary folder
  // The bytes are read only after the removal, so a view that went back to the path for its data
  // would fail here.
  std::string after(reinterpret_cast<const char*>(out.view->data()), out.view->size());
  EXPECT_EQ(after, remote);
}

// Tests that an error page answering the body request never becomes part of the stored file.
TEST_F(DownloadTest, ZipBodyRefusedWithAnErrorStatusKeepsTheFileAsItWas) {
  const std::string remote = PatternBytes(1000);
  server.AddFile("/a.zip", remote);
  WriteStoredPart(TempPath(), remote.substr(0, 100), remote.size());
  // Only the GET is refused. The HEAD still answers, so the job gets as far as having the stored
  // part and an error body at hand together.
  server.PushFault("/a.zip", Fault().Only("GET").Status(500));
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.failures, 1);
  EXPECT_EQ(out.error, "HTTP/1.1 500 Internal Server Error");
  EXPECT_FALSE(out.deleteTemp);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 100));

  // The fault was used up by the first job. This one succeeds only if the 100 stored bytes are
  // still a true prefix of the archive.
  ZipOutcome again;
  StartZip("/a.zip", again, TempPath());
  ASSERT_TRUE(RunUntilDone(again));
  ASSERT_EQ(again.successes, 1) << again.error;
  EXPECT_EQ(again.bytes, remote);
}

TEST_F(DownloadTest, ZipFailsWhenTheServerIsUnreachable) {
  ZipOutcome out;
  manager()->DownloadZipFile("http://127.0.0.1:1/a.zip", TempPath(), nullptr, OnFail(out));
  ASSERT_TRUE(RunUntil([&] { return out.failures > 0; }, 8));
  EXPECT_FALSE(out.error.empty());
  EXPECT_FALSE(out.deleteTemp);
  // A failed job must also leave the manager's list, not just report its error.
  EXPECT_TRUE(manager()->allLoadingMachines().empty());
}

TEST_F(DownloadTest, ZipTemporaryFileHeldByAnotherJobIsAFailureNotACrash) {
  server.AddFile("/a.zip", PatternBytes(1000));
  // held stays alive to the end of the test, so the job finds the file taken when it opens it.
  auto held = ResumeFile::Open(TempPath());
  ASSERT_TRUE(held);
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.failures, 1);
  // The file belongs to the other holder, so this failure must not ask for its deletion.
  EXPECT_FALSE(out.deleteTemp);
  EXPECT_NE(out.error.find("in use"), std::string::npos) << out.error;
}

// ---- interrupted bodies: the transport thread writes while the main thread pauses ----

class ZipResumeTest : public DownloadTest {};

TEST_F(ZipResumeTest, ADroppedConnectionKeepsWhatArrivedAndTheNextJobAsksForTheRest) {
  const std::string remote = PatternBytes(1000, 3);
  ZipOutcome first;
  // A fatal assertion inside a helper returns from that helper only; the wrapper makes it end this
  // test too. With 400 bytes stored and 300 more before the drop, 700 remain on disk.
  ASSERT_NO_FATAL_FAILURE(DropTheBodyOnce(Resumable::Zip, remote, 400, 300, first));
  EXPECT_FALSE(first.error.empty());
  EXPECT_FALSE(first.deleteTemp);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 700));
  EXPECT_TRUE(log.Contains("[DownloadMachine]: 记录断点续传的文件数据：300, 已下载总长度：700"));

  std::shared_ptr<DownloadMachine> job;
  ASSERT_NO_FATAL_FAILURE(NextJobAsksOnlyForTheRest(Resumable::Zip, remote, 700, job));
  // 1000 - 700 = 300: the count leaves out what the earlier job had stored.
  EXPECT_EQ(job->EverDownloadDataLength(), 300u);
}

TEST_F(ZipResumeTest, RetriesWithinOneJobResumeFromTheGrowingFile) {
  const std::string remote = PatternBytes(1000, 5);
  server.AddFile("/a.zip", remote);
  // Each fault ends one GET after 250 bytes, so the file grows from 0 to 250 to 500 and the third
  // GET brings the last 500.
  server.PushFault("/a.zip", Fault().Only("GET").DropAfter(250));
  server.PushFault("/a.zip", Fault().Only("GET").DropAfter(250));

  auto args = std::make_shared<ZipDownloadArgs>(server.Url("/a.zip"), 3, TempPath());
  ZipOutcome out;
  args->SuccessHandler = [&](const std::shared_ptr<const MappedFile>& v) {
    ++out.successes;
    out.bytes.assign(reinterpret_cast<const char*>(v->data()), v->size());
  };
  args->FailHandler = [&](const ferry::platform::Error&, bool) { ++out.failures; };
  manager()->StartMachine(std::make_shared<ZipDownloadMachine>(args));
  ASSERT_TRUE(RunUntilDone(out));
  // Further frames give a late second callback the chance to show up in the counts.
  Linger(5);
  ASSERT_EQ(out.successes, 1);
  EXPECT_EQ(out.failures, 0);
  EXPECT_EQ(out.bytes, remote);
  auto gets = Seen("GET");
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0].Header("Range"), "");
  EXPECT_EQ(gets[1].Header("Range"), "bytes=250-");
  EXPECT_EQ(gets[2].Header("Range"), "bytes=500-");
  EXPECT_EQ(server.Count("HEAD", "/a.zip"), 3u) << "every attempt probes again";
}

TEST_F(ZipResumeTest, ResumeWithoutAPauseLeavesTheRunningAttemptAlone) {
  server.AddFile("/a.zip", PatternBytes(5000));
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  engine().NotifyApplicationPause(false);
  ASSERT_TRUE(RunUntilDone(out));
  Linger();
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.total(), 1);
  // A restarted attempt would have probed again and made this 2.
  EXPECT_EQ(server.Count("HEAD", "/a.zip"), 1u);
}

TEST_F(ZipResumeTest, QuitKeepsTheReceivedPartForTheNextJob) {
  const std::string remote = PatternBytes(50000, 1);
  server.AddFile("/a.zip", remote);
  server.PushFault("/a.zip", Fault().Only("GET").StallAt(20000, 3000));
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  ASSERT_TRUE(RunUntil([&] { return FileSize(TempPath()) == 20000; }, 5));
  engine().NotifyApplicationQuit();
  // Checked with no frame in between: the record must be written before the quit call returns.
  EXPECT_TRUE(log.Contains("[DownloadMachine]: 记录断点续传的文件数据：20000, 已下载总长度：20000"));
  Linger();
  EXPECT_EQ(out.total(), 0);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 20000));
}

// Tests that a pause coming after the HEAD answered, before any frame took that answer, still
// ends the GET that went out meanwhile, keeps what it wrote, and that the resumed run asks for
// the rest.
TEST_F(ZipResumeTest, PauseBeforeAFrameTookTheHeadKeepsWhatTheGetBrought) {
  const std::string remote = PatternBytes(50000, 2);
  server.AddFile("/a.zip", remote);
  server.PushFault("/a.zip", Fault().Only("GET").StallAt(20000, 10000));
  ZipOutcome out;
  StartZip("/a.zip", out, TempPath());
  // No frame runs: the GET goes out and writes from the network thread alone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the file instead of using RunUntil, since no frame may take the HEAD's answer before the
  // pause. The deadline turns a hang into the failed assertion below.
  while (FileSize(TempPath()) != 20000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(FileSize(TempPath()), 20000);
  engine().NotifyApplicationPause(true);
  EXPECT_TRUE(log.Contains("[DownloadMachine]: 记录断点续传的文件数据：20000, 已下载总长度：20000"));
  // Lets the server go on sending. If the pause had not ended the GET, the file would now grow
  // past 20000.
  server.ReleaseStalls();
  Linger(5);
  EXPECT_EQ(out.total(), 0);
  EXPECT_EQ(ReadFile(TempPath()), remote.substr(0, 20000));

  // Drops the first GET from the record, so the checks below see the resumed run alone.
  server.ClearRequests();
  engine().NotifyApplicationPause(false);
  ASSERT_TRUE(RunUntilDone(out));
  ASSERT_EQ(out.successes, 1) << out.error;
  EXPECT_EQ(out.bytes, remote);
  ASSERT_EQ(Seen("GET").size(), 1u);
  // Range offsets count from zero: bytes 0 to 19999 are stored, so 20000 is the first one missing.
  EXPECT_EQ(Seen("GET")[0].Header("Range"), "bytes=20000-");
}

}  // namespace
}  // namespace Framework::Inner::test
