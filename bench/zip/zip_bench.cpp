// Driver for run.sh: generates test content and runs the zip and MD5 utilities over it.
//   ferry-zip-bench gen DIR TOTAL_MB FILES   deterministic files, half incompressible, half text
//   ferry-zip-bench unzip ARCHIVE OUT [PASSWORD]  prints the peak RSS
//   ferry-zip-bench md5 DIR                  digests of every file below DIR, printed like md5sum

#include <atomic>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ferry/net/md5.h"
#include "ferry/net/zip.h"
#include "ferry/platform/log.h"

namespace fs = std::filesystem;
using namespace Framework::Inner;

namespace {

struct Counting : IUnzipCallback {
  std::atomic<size_t> files{0};  // several threads unpack a large archive
  bool ok = false;
  bool PreUnzip(const ZipEntry&) override { return true; }
  void PostUnzip(const ZipEntry&) override { ++files; }
  void FinishAllUnzip(bool result) override { ok = result; }
};

uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

int Generate(const fs::path& dir, uint64_t totalMb, int files) {
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  const uint64_t total = totalMb << 20;
  const uint64_t average = total / static_cast<uint64_t>(files);
  static const char* words[] = {"asset ", "bundle ", "texture ", "mesh ", "level ", "sound ", "shader ", "data "};
  std::string buf;
  for (int i = 0; i < files; ++i) {
    const uint64_t size = average / 2 + Next(seed) % average;  // between 0.5x and 1.5x
    buf.resize(size);
    if (i % 2 == 0) {
      for (uint64_t j = 0; j + 8 <= size; j += 8) {
        const uint64_t v = Next(seed);
        std::memcpy(&buf[j], &v, 8);
      }
    } else {
      size_t j = 0;
      while (j < size) {
        const char* w = words[Next(seed) % 8];
        for (const char* c = w; *c && j < size; ++c) buf[j++] = *c;
      }
    }
    const fs::path file = dir / ('d' + std::to_string(i % 40)) / ('f' + std::to_string(i) + ".bin");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ferry::platform::Log::SetConsoleEnabled(false);
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "gen" && argc == 5) return Generate(argv[2], std::stoull(argv[3]), std::stoi(argv[4]));
  if (cmd == "unzip" && (argc == 4 || argc == 5)) {
    Counting cb;
    (void)Zip::DecompressFile(std::string(argv[2]), argv[3], &cb, argc == 5 ? argv[4] : "");
    if (!cb.ok) {
      std::cerr << "unzip failed\n";
      return 1;
    }
    // The archive's mapped pages count here too, so this is what the unpacking really holds.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
  }
  if (cmd == "md5" && argc == 3) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(argv[2])) {
      if (!e.is_regular_file()) continue;
      out += MD5::GetMD5HashFromFile(e.path().string()) + "  " + e.path().string() + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  std::cerr << "usage: ferry-zip-bench gen DIR TOTAL_MB FILES | unzip ARCHIVE OUT [PASSWORD] | md5 DIR\n";
  return 2;
}
