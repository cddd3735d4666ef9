#include "ferry/platform/process_heap.h"

#include <cstdlib>  // names the C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ferry::platform {

void ReturnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // a fixed bound also keeps the heaps' trim bound fixed
#endif
}

}  // namespace ferry::platform
