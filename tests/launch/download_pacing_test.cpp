// How many frames the download loop spends between transfers: a GET is handed over with its HEAD
// and goes out when the HEAD answers, and a folder's successor starts in the frame that takes the
// folder's last byte.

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

  const auto archive = recorder->Archives();
  ASSERT_EQ(archive.size(), 6u);  // three folders, a HEAD and a GET each
  for (size_t i = 0; i < archive.size(); i += 2) {
    const auto& head = archive[i];
    const auto& get = archive[i + 1];
    SCOPED_TRACE(head.request->url());
    ASSERT_EQ(head.request->method(), "HEAD");
    ASSERT_EQ(get.request->method(), "GET");
    EXPECT_EQ(get.request->url(), head.request->url());
    EXPECT_EQ(get.frame, head.frame) << "frames from the HEAD to its GET";
    EXPECT_LE(head.doneFrame, get.doneFrame);
    if (i + 2 < archive.size()) {
      EXPECT_EQ(archive[i + 2].frame, get.doneFrame) << "frames from a folder's last byte to the next folder's HEAD";
    }
  }
}

}  // namespace
}  // namespace ferry::test
