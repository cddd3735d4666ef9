#pragma once
// How the process's allocator hands back memory.

namespace ferry::platform {

// From now on every block of 128 KiB or more is mapped on its own and unmapped when freed. glibc
// otherwise raises that bound to the size of each large block freed (up to 32 MiB): after the
// first megabyte answer is let go, later megabyte texts and lists come from the heaps of the
// threads that made them, and what they leave free there stays resident. Elsewhere nothing.
void ReturnLargeBlocksWhenFreed();

}  // namespace ferry::platform
