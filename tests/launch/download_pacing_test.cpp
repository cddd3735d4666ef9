// How many frames the download loop spends between transfers: an answer is acted on in the frame
// that takes it, so a HEAD's GET and a folder's successor go out in that same frame.

#include "tests/launch/launch_fixture.h"

#include <chrono>
#include <thread>

#include "platform/web_request.h"

namespace ferry::test {
namespace {

using platform::WebRequest;

// Passes requests on to the real transport and notes the frame each one was sent in.
class RecordingTransport : public platform::WebTransport {
 public:
  struct Sent {
    std::shared_ptr<WebRequest> request;
    uint64_t frame = 0;
  };
  explicit RecordingTransport(std::shared_ptr<platform::WebTransport> inner) : inner_(std::move(inner)) {}
  void Start(const std::shared_ptr<WebRequest>& request) override {
    sent.push_back({request, platform::Engine::Get().frameCount()});
    inner_->Start(request);
  }
  bool AllDone() const {
    for (const auto& s : sent)
      if (!s.request->IsDone()) return false;
    return true;
  }
  std::vector<Sent> sent;

 private:
  std::shared_ptr<platform::WebTransport> inner_;
};

class DownloadPacingTest : public LaunchFlowTest {};

TEST_F(DownloadPacingTest, EachAnswerStartsTheNextTransferInTheFrameThatTakesIt) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  auto recorder = std::make_shared<RecordingTransport>(platform::FindWebTransport("http"));
  platform::RegisterWebTransport("http", recorder);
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

  std::vector<RecordingTransport::Sent> archive;
  for (const auto& s : recorder->sent)
    if (s.request->url().ends_with(".zip")) archive.push_back(s);
  ASSERT_EQ(archive.size(), 6u);  // three folders, a HEAD and a GET each
  for (size_t i = 0; i < archive.size(); i += 2) {
    const auto& head = archive[i];
    const auto& get = archive[i + 1];
    SCOPED_TRACE(head.request->url());
    ASSERT_EQ(head.request->method(), "HEAD");
    ASSERT_EQ(get.request->method(), "GET");
    EXPECT_EQ(get.request->url(), head.request->url());
    EXPECT_EQ(get.frame, head.frame + 1) << "frames from the HEAD's answer to its GET";
    if (i + 2 < archive.size())
      EXPECT_EQ(archive[i + 2].frame, get.frame + 1) << "frames from a folder's last byte to the next folder's HEAD";
  }
}

}  // namespace
}  // namespace ferry::test
