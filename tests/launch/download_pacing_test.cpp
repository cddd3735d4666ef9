// How many frames the download loop spends between transfers: a GET is handed over with its HEAD
// and goes out when the HEAD answers; the next folder's HEAD and GET are handed over when a folder
// starts, the GET queued on the network thread behind that folder's body.

#include "tests/launch/launch_fixture.h"

#include <chrono>
#include <thread>

#include "tests/launch/recording_transport.h"

namespace ferry::test {
namespace {

class DownloadPacingTest : public LaunchFlowTest {};

TEST_F(DownloadPacingTest, EachAnswerStartsTheNextTransferInTheFrameThatTakesIt) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  auto recorder = RecordingTransport::Install();
  StartLoadScene();

  // Before each frame, whatever is in flight either finishes or hands its answer over, so every
  // answer is taken by the first frame after the one that sent its request.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!GameHasStarted() && !DialogOpen() && std::chrono::steady_clock::now() < deadline) {
    while (!engine().HasPendingPosts() && !recorder->AllDone() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    Step();
    recorder->NoteDone();
  }
  ASSERT_TRUE(GameHasStarted()) << DialogText();

  // Per folder, in the order sent: its HEAD, then its GET.
  std::vector<std::pair<RecordingTransport::Sent, RecordingTransport::Sent>> folders;
  for (const auto& s : recorder->Archives("HEAD")) folders.push_back({s, {}});
  for (const auto& s : recorder->Archives("GET"))
    for (auto& [head, get] : folders)
      if (head.request->url() == s.request->url()) get = s;
  ASSERT_EQ(folders.size(), 3u);
  for (size_t i = 0; i < folders.size(); ++i) {
    const auto& [head, get] = folders[i];
    SCOPED_TRACE(head.request->url());
    ASSERT_TRUE(get.request) << "no GET";
    EXPECT_LE(head.doneFrame, get.doneFrame);
    if (i == 0) {
      EXPECT_EQ(get.frame, head.frame) << "frames from the first HEAD to its GET";
      continue;
    }
    const auto& previous = folders[i - 1].second;
    // Sent ahead when the folder before started, in the frame that took the last byte of the one
    // before that.
    const uint64_t previousStarted = i == 1 ? folders[0].first.frame : folders[i - 2].second.doneFrame;
    EXPECT_EQ(head.frame, previousStarted) << "frames from a folder's start to the next folder's HEAD";
    EXPECT_EQ(get.frame, head.frame) << "frames from the HEAD sent ahead to its GET";
    if (get.behind) {
      EXPECT_EQ(get.behind, previous.request) << "queued behind the body of the folder before";
    } else {
      // The folder before had all its bytes before it started, and ended at once: nothing was
      // sent ahead behind it, and this folder's own start sent its requests in that frame.
      EXPECT_EQ(get.frame, previous.doneFrame) << "frames from a folder's last byte to the next folder's GET";
    }
  }
}

// The code files are read one after another, each asked for in the frame that brought the one
// before: reading one costs one frame, not two.
TEST_F(DownloadPacingTest, EachCodeFileIsAskedForInTheFrameThatBroughtTheOneBefore) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  StartLoadScene();
  std::vector<uint64_t> fetched;  // the frame of each "loaded" line
  auto asked = [&] {
    size_t n = 0;
    for (const auto& t : log.Texts()) n += t.starts_with("[下载]: 开始下载：file://") && t.ends_with(".dll");
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!GameHasStarted() && !DialogOpen() && std::chrono::steady_clock::now() < deadline) {
    // A file's bytes come back as a post from another thread: a frame runs once they are in.
    while (asked() > fetched.size() && !engine().HasPendingPosts() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    Step();
    while (fetched.size() < log.Count("数据完成！")) fetched.push_back(engine().frameCount());
  }
  ASSERT_TRUE(GameHasStarted()) << DialogText();
  ASSERT_EQ(fetched.size(), 9u);  // the game's code and its eight metadata files
  for (size_t i = 1; i < fetched.size(); ++i) EXPECT_EQ(fetched[i], fetched[i - 1] + 1) << "file " << i;
}

}  // namespace
}  // namespace ferry::test
