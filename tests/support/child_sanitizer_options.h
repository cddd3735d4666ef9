#pragma once
// Environment words for a program that a test starts and that runs a Java VM: the sanitizers
// cannot see into the VM (the leak check at exit cannot stop its threads, its own locking looks
// like races), nor into glibc's time-zone lock; the test binaries suppress the same in
// test_main.cpp. The suppressions go to a file in dir.

#include <string>

#include "tests/support/temp_dir.h"

namespace ferry::test {

inline std::string SanitizerOptionsForJava(const TempDir& dir) {
  WriteFile(dir / "tsan.supp", "race:tzset_internal\nrace:libjvm.so\nrace:ferry::platform::jni::\n");
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS}:handle_segv=0:detect_leaks=0\" TSAN_OPTIONS=\"${TSAN_OPTIONS}:suppressions=" +
         (dir / "tsan.supp").string() + "\" ";
}

}  // namespace ferry::test
