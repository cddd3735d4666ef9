#include "ferry/platform/process_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ferry::platform {
namespace {

// Tests that once a block of megabytes has been freed, the next block of a megabyte is still
// mapped on its own (and so unmapped when freed) rather than taken from a heap.
TEST(ProcessHeapTest, ABlockOfAMegabyteIsMappedAfterALargerOneWasFreed) {
#if defined(__GLIBC__)
  ReturnLargeBlocksWhenFreed();
  void* volatile large = std::malloc(16 << 20);
  std::free(large);  // glibc's own bound would rise to 16 MiB here
  const size_t mappedBefore = mallinfo2().hblks;
  void* volatile block = std::malloc(1 << 20);
  EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
  std::free(block);
#else
  GTEST_SKIP() << "only glibc moves its bound";
#endif
}

}  // namespace
}  // namespace ferry::platform
