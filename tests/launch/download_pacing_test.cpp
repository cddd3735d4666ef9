// How many frames the download loop spends between transfers: an answer is acted on in the frame
// that takes it, so a HEAD's GET and a folder's successor go out in that same frame.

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
    EXPECT_EQ(get.frame, head.frame + 1) << "frames from the HEAD's answer to its GET";
    if (i + 2 < archive.size()) {
      EXPECT_EQ(archive[i + 2].frame, get.frame + 1) << "frames from a folder's last byte to the next folder's HEAD";
    }
  }
}

}  // namespace
}  // namespace ferry::test
