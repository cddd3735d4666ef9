#include "ferry/platform/process_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FERRY_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FERRY_OWN_ALLOCATOR 1
#endif

namespace ferry::platform {
namespace {

// Tests that once a block of megabytes has been freed, the next block of a megabyte is still
// mapped on its own (and so unmapped when freed) rather than taken from a heap.
TEST(ProcessHeapTest, ABlockOfAMegabyteIsMappedAfterALargerOneWasFreed) {
#if defined(FERRY_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#elif defined(__GLIBC__)
  // In a fresh process: blocks freed by earlier tests of this one could serve the megabyte
  // from the heap whatever the bound. Under an emulator the binary cannot start itself again.
  if (std::string_view(FERRY_TEST_EMULATOR) != "") GTEST_SKIP() << "a fresh process of the test needs the emulator";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReturnLargeBlocksWhenFreed();
        void* volatile large = std::malloc(16 << 20);
        std::free(large);  // glibc's own bound would rise to 16 MiB here
        const size_t mappedBefore = mallinfo2().hblks;
        void* volatile block = std::malloc(1 << 20);
        const bool mapped = mallinfo2().hblks == mappedBefore + 1;
        std::free(block);
        std::_Exit(mapped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
#else
  GTEST_SKIP() << "only glibc moves its bound";
#endif
}

}  // namespace
}  // namespace ferry::platform
