#include <gtest/gtest.h>

#include "ferry/platform/log.h"

#if defined(__SANITIZE_THREAD__)
#define FERRY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FERRY_TSAN 1
#endif
#endif

#ifdef FERRY_TSAN
// glibc re-reads the time zone under its own lock in every mktime() when TZ is unset (libarchive
// calls it for each zip entry); ThreadSanitizer cannot see that lock and reports the free/strdup
// pair inside as a race. The Java VM is not instrumented either: its own heap and thread work
// (TLAB clearing, listener clean-up) shows up as races between its threads, and so does the test
// server's compiled cpp-httplib. Below a JNI call the VM hands its zip inflaters from thread to
// thread under Java locks, so libz's buffers look raced between two threads calling into it.
extern "C" const char* __tsan_default_suppressions() {
  return "race:tzset_internal\nrace:libjvm.so\nrace:libcpp-httplib.so\nrace:ferry::platform::jni::\n";
}
#endif

// The window tests' system libraries keep process-wide caches for the process's lifetime: the
// X connection's D-Bus helpers and fontconfig's font list.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ferry::platform::Log::SetConsoleEnabled(getenv("FERRY_TEST_LOG") != nullptr);
  return RUN_ALL_TESTS();
}
