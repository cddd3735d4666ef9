// Any bytes unpacked as an archive, in one walk or in slices: exactly one end report, and nothing
// written outside the target.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "ferry/net/unzip_callback.h"
#include "ferry/net/zip.h"
#include "ferry/platform/log.h"

namespace {
namespace fs = std::filesystem;

struct Count : Framework::Inner::IUnzipCallback {
  bool PreUnzip(const Framework::Inner::ZipEntry&) override { return true; }
  void PostUnzip(const Framework::Inner::ZipEntry&) override {}
  void FinishAllUnzip(bool) override { ++ends; }
  int ends = 0;
};

// The process id in the name keeps fuzzers running side by side from deleting each other's files;
// the static makes the path once per process.
fs::path Root() {
  static fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("ferry-fuzz-unzip-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (ferry::platform::Log::SetConsoleEnabled(false), true);
  (void)quiet;
  fs::path root = Root();
  // Leftovers of the previous input would trip the checks below; this also removes the root
  // itself, which the next line makes again.
  fs::remove_all(root);
  // Two levels deep, so that a name climbing one ".." lands in "in" and one climbing two lands in
  // the root, both listed below.
  fs::create_directories(root / "in" / "out");
  Count count;
  // The input's length picks the route: 101 bytes set the threshold to 1, 100 bytes to SIZE_MAX.
  Framework::Inner::Zip::SetParallelUnzipThreshold(size % 2 ? 1 : SIZE_MAX);
  (void)Framework::Inner::Zip::DecompressFile(std::span<const uint8_t>(data, size), (root / "in" / "out").string(),
                                              &count, "pw");
  if (count.ends != 1) std::abort();
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "in") std::abort();
  for (const auto& e : fs::directory_iterator(root / "in"))
    if (e.path().filename() != "out") std::abort();
  return 0;
}
