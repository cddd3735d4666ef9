// The test server's stall switch, which the network tests lean on to hold an answer still.
#include <httplib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "tests/support/test_http_server.h"

namespace ferry::test {
namespace {

// A blocking GET on its own thread; its error is httplib's, Success when an answer came whole.
std::future<httplib::Result> GetAsync(const TestHttpServer& server, const std::string& path) {
  return std::async(std::launch::async, [port = server.port(), path] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(15, 0);
    return client.Get(path);
  });
}

// A route that holds its answer until Open, so a test can act while the server is between
// taking a request and writing its body.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  TestRoute Route() {
    return [this](const SeenRequest&) {
      std::unique_lock lock(mutex);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      return TestResponse{200, "application/octet-stream", PatternBytes(5000), {}};
    };
  }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

// Tests that a release made before the answer reaches its stalling point still ends that stall
// (the stalls here would outlast the client's patience).
TEST(TestHttpServerTest, AReleaseEndsStallsArmedBeforeItEvenIfNotYetStalling) {
  {
    SCOPED_TRACE("released while the answer is being made");
    TestHttpServer server;
    Gate gate;
    server.Route("GET", "/r", gate.Route());
    server.PushFault("/r", Fault().StallAt(1000, 30000));
    auto got = GetAsync(server, "/r");
    gate.WaitEntered();
    server.ReleaseStalls();
    gate.Open();
    auto res = got.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, PatternBytes(5000));
  }
  {
    SCOPED_TRACE("released before the request came");
    TestHttpServer server;
    server.AddFile("/f", PatternBytes(3000));
    server.PushFault("/f", Fault().Stall(30000));
    server.ReleaseStalls();
    auto res = GetAsync(server, "/f").get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, PatternBytes(3000));
  }
}

// Tests that a persistent stall arms anew for each request: an earlier release does not let a
// later request through, and WaitForStalls sees it standing.
TEST(TestHttpServerTest, APersistentStallHoldsEachNewRequestUntilTheNextRelease) {
  TestHttpServer server;
  server.AddFile("/f", PatternBytes(3000));
  server.SetFault("/f", Fault().StallAt(100, 30000));
  server.ReleaseStalls();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto got = GetAsync(server, "/f");
    ASSERT_TRUE(server.WaitForStalls(1));
    server.ReleaseStalls();
    auto res = got.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, PatternBytes(3000));
  }
}

}  // namespace
}  // namespace ferry::test
