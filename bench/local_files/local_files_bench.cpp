// Reading local files and package entries through the engine web request, and saving preferences.
// After the Google Benchmark runs it compares whole reads against `cat` and `unzip -p` in one run
// and prints the ratios (ours / theirs; below 1 is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ferry/platform/application.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/log.h"
#include "ferry/platform/preferences.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

// Exactly 33,554,432 bytes. The benchmark names and printed labels spell out 32 MB as text, so
// they must be changed along with this value.
constexpr size_t kBigSize = 32 * 1024 * 1024;
constexpr int kSmallEntries = 2000;

// Builds the test data once in a new temporary directory: the loose files under stage, then
// app.zip packed from them, so both read paths deliver the same bytes.
struct Fixture {
  fs::path dir;
  fs::path big;
  fs::path zip;

  Fixture() {
    char tmpl[] = "/tmp/ferry-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "stage/assets/many");
    big = dir / "stage/assets/big.bin";
    // Compressible like real asset data: repeated runs of varying bytes.
    std::string data(kBigSize, '\0');
    // The fixed seed gives the same content on each run, which keeps timings comparable.
    uint32_t x = 1;
    for (size_t i = 0; i < data.size(); i += 16) {
      // Unsigned arithmetic wraps at 32 bits. The first step gives 1103527590, whose top byte is
      // 65; masked with 0x3F that is 1, so the first 16 bytes are all 1.
      x = x * 1103515245u + 12345u;
      for (size_t j = i; j < i + 16 && j < data.size(); ++j) data[j] = static_cast<char>((x >> 24) & 0x3F);
    }
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before zip reads it.
    std::ofstream(big, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    for (int i = 0; i < kSmallEntries; ++i)
      std::ofstream(dir / "stage/assets/many" / ('f' + std::to_string(i) + ".json")) << "{\"i\":" << i << "}";
    zip = dir / "app.zip";
    // Zipping from inside stage makes entry names start with "assets/", the form that JarUrl
    // callers and the unzip commands use.
    std::string cmd = "cd " + (dir / "stage").string() + " && zip -q -r " + zip.string() + " assets";
    if (std::system(cmd.c_str()) != 0) std::abort();

    ApplicationConfig config;
    config.dataPath = (dir / "data").string();
    Application::Configure(config);
  }
  ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and destroyed at normal exit, which removes the directory; std::abort
// skips that and leaves it behind.
Fixture& F() {
  static Fixture f;
  return f;
}

// Runs engine frames back to back without sleeping, so the 1/60 step adds no wait of its own. A
// failed request aborts, so it can't be counted as a fast read.
uint64_t Fetch(const std::string& url) {
  auto r = WebRequest::Get(url);
  r->SendWebRequest();
  while (!r->IsDone()) Engine::Get().Frame(1.0 / 60);
  if (r->result() != WebRequest::Result::Success) std::abort();
  return r->downloadedBytes();
}

std::string BigFileUrl() { return FileUriFromPath(F().big.string()); }
std::string JarUrl(const std::string& entry) { return "jar:file://" + F().zip.string() + "!/" + entry; }

void BM_FileGet32MB(benchmark::State& state) {
  // SetBytesProcessed replaces the total, so each iteration adds its bytes to the previous value.
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(Fetch(BigFileUrl())));
}
BENCHMARK(BM_FileGet32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackageEntryGet32MB(benchmark::State& state) {
  for (auto _ : state)
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(Fetch(JarUrl("assets/big.bin"))));
}
BENCHMARK(BM_PackageEntryGet32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A small entry at the end of a package with 2000 entries: the per-request cost once the index is cached.
void BM_PackageSmallEntryGet(benchmark::State& state) {
  const std::string url = JarUrl("assets/many/f" + std::to_string(kSmallEntries - 1) + ".json");
  for (auto _ : state) benchmark::DoNotOptimize(Fetch(url));
}
BENCHMARK(BM_PackageSmallEntryGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PreferencesSetInt(benchmark::State& state) {
  int32_t i = 0;
  // The value changes on each iteration, so no call repeats the number just stored.
  for (auto _ : state) Preferences::SetInt("counter", ++i);
}
BENCHMARK(BM_PreferencesSetInt)->Unit(benchmark::kMicrosecond);

// Returns the fastest run, which is the least disturbed by other load on the machine.
double Seconds(const std::function<void()>& fn, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void CompareWithTools() {
  const int runs = 5;
  double ours = Seconds([] { Fetch(BigFileUrl()); }, runs);
  // The tool's time includes starting a shell and the process, while Fetch runs inside this one.
  double cat = Seconds([] { Shell("cat '" + F().big.string() + "' > /dev/null"); }, runs);
  std::printf("file 32 MB:          ours %.1f ms, cat %.1f ms, ratio %.2f\n", ours * 1e3, cat * 1e3, ours / cat);
  ours = Seconds([] { Fetch(JarUrl("assets/big.bin")); }, runs);
  double unzip = Seconds([] { Shell("unzip -p '" + F().zip.string() + "' assets/big.bin > /dev/null"); }, runs);
  std::printf("package entry 32 MB: ours %.1f ms, unzip -p %.1f ms, ratio %.2f\n", ours * 1e3, unzip * 1e3,
              ours / unzip);
  const std::string small = "assets/many/f" + std::to_string(kSmallEntries - 1) + ".json";
  ours = Seconds([&] { Fetch(JarUrl(small)); }, runs);
  unzip = Seconds([&] { Shell("unzip -p '" + F().zip.string() + "' " + small + " > /dev/null"); }, runs);
  std::printf("small entry of 2000: ours %.3f ms, unzip -p %.3f ms, ratio %.2f\n", ours * 1e3, unzip * 1e3,
              ours / unzip);
}

}  // namespace

int main(int argc, char** argv) {
  Log::SetConsoleEnabled(false);
  RegisterLocalWebTransports();
  // Creates the fixture up front, so that writing and zipping the files doesn't fall into the
  // first timed iteration.
  F();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CompareWithTools();
  benchmark::Shutdown();
  return 0;
}
