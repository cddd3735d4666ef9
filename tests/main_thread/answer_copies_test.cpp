// What grows with the server copy stays off the main thread: an update whose answer runs to
// hundreds of kilobytes, and the launch after it, make no allocation that large on the main thread.
//
// Its own test binary, because it counts every allocation of the process.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "tests/launch/launch_fixture.h"

// The thread sanitizer's runtime owns operator new, which cannot be replaced beside it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FERRY_NO_COUNTED_NEW 1
#endif
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_threshold{0};
std::atomic<size_t> g_largest{0};
std::thread::id g_mainThread;

[[maybe_unused]] void* Allocate(size_t size) {
  if (g_counting.load(std::memory_order_relaxed) && size >= g_threshold.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() == g_mainThread) {
    size_t seen = g_largest.load();
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

#ifndef FERRY_NO_COUNTED_NEW
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace ferry::test {
namespace {

// Records the events' names and what their content held, without a copy of it on this thread.
class NameBridge : public AnalyticsBridge {
 public:
  NameBridge(std::vector<LoggedEvent>* events, size_t* contentSize) : AnalyticsBridge(nullptr), events_(events), size_(contentSize) {}
  void logCustomEvent(const NimboNS::NString& name, const std::optional<NimboNS::JsonMap>& data) override {
    events_->push_back({name.value_or(""), Json()});
    if (data && data->count("content")) *size_ = data->at("content").get_ref<const std::string&>().size();
  }
  // Not read back: that would be a copy on this thread.
  void logCustomEventJson(const NimboNS::NString& name, NimboNS::JsonMapText data) override {
    events_->push_back({name.value_or(""), Json()});
    if (data.text) *size_ = data.text->size();
  }

 private:
  std::vector<LoggedEvent>* events_;
  size_t* size_;
};

class MainThreadCopiesTest : public LaunchFlowTest {};

TEST_F(MainThreadCopiesTest, AnUpdateWithALargeAnswerAndTheLaunchAfterItMakeNoAllocationOfItsSizeOnTheMainThread) {
#ifdef FERRY_NO_COUNTED_NEW
  GTEST_SKIP() << "allocations are not counted under the thread sanitizer";
#endif
  MakePackage(PackageCopy());
  Content content = BaseContent();
  // Loading a file (the code modules) takes its size at once; the answer must be well past that.
  size_t largestFile = 0;
  for (const auto& [asset, files] : content)
    for (const auto& [name, bytes] : files) largestFile = std::max(largestFile, bytes.size());
  // Spread over folders, so that one folder's list is small beside the whole answer. A table adds
  // its name and about 75 bytes to it; the names grow with the code modules, which an unoptimised
  // build makes several times larger.
  const std::string longer(std::min<size_t>(largestFile / 5000, 200), 'x');
  for (int f = 0; f < 8; ++f)
    for (int i = 0; i < 1200; ++i)
      content["Tables" + std::to_string(f)]["table_" + longer + std::to_string(i) + ".json"] = std::to_string(f * 1000 + i);
  Publish(content);
  const size_t threshold = std::max(serverContent.size() / 2, largestFile + 1);
  ASSERT_GT(serverContent.size(), threshold);
  size_t eventContent = 0;
  g_mainThread = std::this_thread::get_id();
  g_threshold = threshold;
  // One launch in a fresh process, counting its allocations on this thread.
  auto launch = [&] {
    NimboNS::NimboSdk::ResetForTesting();
    NimboNS::NimboSdk::SetFactory([this, &eventContent]() -> std::unique_ptr<NimboNS::NimboBase> {
      NimboNS::NimboBase::InitCallbackManager();
      return std::make_unique<NameBridge>(&events, &eventContent);
    });
    g_largest = 0;
    g_counting = true;
    StartLoadScene();
    const bool started = RunUntilGameStarts();
    g_counting = false;
    return started;
  };
  ASSERT_TRUE(launch()) << DialogText();
  EXPECT_GT(eventContent, serverContent.size() / 2);  // the event still carries the whole copy
  EXPECT_EQ(g_largest.load(), 0u) << "an allocation of " << g_largest.load() << " bytes on the main thread; the answer is "
                                  << serverContent.size();

  // The next launch, with nothing to download, reads the local copy the update wrote.
  engine().Reset();
  events.clear();
  log.Clear();  // keeps its room: the first launch logged more than this one will
  ASSERT_TRUE(launch()) << DialogText();
  EXPECT_TRUE(log.Contains("PersistantPath")) << "the local copy was not read";
  EXPECT_EQ(g_largest.load(), 0u) << "an allocation of " << g_largest.load()
                                  << " bytes on the main thread in the launch after the update";
}

}  // namespace
}  // namespace ferry::test
