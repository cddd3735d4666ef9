// Driver for run.sh: one loopback server, `curl -o` and the two resumable jobs over the same file.
//   ferry-downloads-bench gen FILE MB         deterministic incompressible content
//   ferry-downloads-bench run FILE DIR ROUNDS  per round: curl -o, the zip job, the HTTPS job, each
//                                             from an empty temporary file in DIR; then four jobs
//                                             at once. Prints throughput ratios against curl, the
//                                             longest frame and the peak heap above the start.
// The frame loop runs on the real clock at about 60 frames a second, as in the game.

#include <malloc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/loopback_file.h"
#include "ferry/net/download.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/net/http_web_transport.h"

using namespace ferry::platform;
using Framework::Inner::Download;
using Framework::Inner::MappedFile;
using Clock = std::chrono::steady_clock;
using ferry::bench::CurlOnce;
using ferry::bench::FileServer;
using ferry::bench::FileSize;

namespace {

constexpr double kFrameBudget = 1.0 / 60;

constexpr uint64_t kSeed = 0x2545f4914f6cdd1dull;

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Frame statistics of one measured stretch.
struct Loop {
  double longestFrame = 0;
  size_t peakHeap = 0;
  size_t baseHeap = HeapInUse();

  // Runs frames on the real clock until done() holds; false after the limit.
  bool Until(const std::function<bool()>& done, double limitSeconds = 600) {
    auto& engine = Engine::Get();
    auto start = Clock::now();
    auto last = start;
    while (!done()) {
      auto t0 = Clock::now();
      engine.Frame(std::chrono::duration<double>(t0 - last).count());
      last = t0;
      double work = std::chrono::duration<double>(Clock::now() - t0).count();
      longestFrame = std::max(longestFrame, work);
      peakHeap = std::max(peakHeap, HeapInUse());
      if (std::chrono::duration<double>(Clock::now() - start).count() > limitSeconds) return false;
      if (work < kFrameBudget) std::this_thread::sleep_for(std::chrono::duration<double>(kFrameBudget - work));
    }
    return true;
  }
  size_t HeapAbove() const { return peakHeap > baseHeap ? peakHeap - baseHeap : 0; }
};

struct JobResult {
  bool done = false;
  bool ok = false;
  size_t size = 0;
  std::string error;
};

void StartJob(bool https, const std::string& url, const std::string& temp, JobResult& r) {
  ::unlink(temp.c_str());
  auto onBytes = [&r](const std::shared_ptr<const MappedFile>& view) {
    r.done = r.ok = true;
    r.size = view->size();
  };
  auto onFail = [&r](const ferry::platform::Error& error, bool) {
    r.done = true;
    r.error = error.text;
  };
  if (https) {
    Download::Instance()->DownloadFileByHttps(url, temp, onBytes, onFail);
  } else {
    Download::Instance()->DownloadZipFile(url, temp, onBytes, onFail);
  }
}

// Seconds for one job, or -1.
double JobOnce(bool https, const std::string& url, const std::string& temp, uint64_t size, Loop& loop) {
  JobResult r;
  auto t0 = Clock::now();
  StartJob(https, url, temp, r);
  if (!loop.Until([&] { return r.done; })) return -1;
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  ::unlink(temp.c_str());
  if (!r.ok || r.size != size) {
    std::fprintf(stderr, "%s job failed: %s\n", https ? "https" : "zip", r.error.c_str());
    return -1;
  }
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Run(const std::string& file, const std::string& dir, int rounds) {
  FileServer server(file);
  const double mb = static_cast<double>(server.size()) / (1 << 20);
  const std::string curlOut = dir + "/curl.out";
  std::vector<double> curl, zip, https;
  Loop single;
  for (int i = 0; i < rounds; ++i) {
    double c = CurlOnce(server.Url(), curlOut);
    if (c < 0 || FileSize(curlOut) != server.size()) return std::fprintf(stderr, "curl failed\n"), 1;
    ::unlink(curlOut.c_str());
    double z = JobOnce(false, server.Url(), dir + "/zip.temp", server.size(), single);
    double h = JobOnce(true, server.Url(), dir + "/https.temp", server.size(), single);
    if (z < 0 || h < 0) return 1;
    std::printf("round %d: curl -o %.0f MB/s   zip job %.0f MB/s   https job %.0f MB/s\n", i + 1, mb / c, mb / z,
                mb / h);
    curl.push_back(c);
    zip.push_back(z);
    https.push_back(h);
  }
  std::printf("%.0f MB, %d rounds, medians: curl -o %.0f MB/s, zip job %.0f MB/s (ratio %.2f), "
              "https job %.0f MB/s (ratio %.2f)\n",
              mb, rounds, mb / Median(curl), mb / Median(zip), Median(curl) / Median(zip), mb / Median(https),
              Median(curl) / Median(https));
  std::printf("one job at a time: longest frame %.2f ms (budget %.2f ms), peak heap +%.1f MB\n",
              single.longestFrame * 1000, kFrameBudget * 1000, static_cast<double>(single.HeapAbove()) / (1 << 20));

  // Four jobs side by side: two of each kind.
  Loop four;
  JobResult r[4];
  auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) StartJob(i % 2 == 1, server.Url(), dir + "/four" + std::to_string(i) + ".temp", r[i]);
  bool finished = four.Until([&] { return r[0].done && r[1].done && r[2].done && r[3].done; });
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  for (int i = 0; i < 4; ++i) {
    ::unlink((dir + "/four" + std::to_string(i) + ".temp").c_str());
    if (!finished || !r[i].ok || r[i].size != server.size()) return std::fprintf(stderr, "four jobs failed\n"), 1;
  }
  std::printf("four jobs at once: %.0f MB/s in all, longest frame %.2f ms (budget %.2f ms), peak heap +%.1f MB\n",
              4 * mb / s, four.longestFrame * 1000, kFrameBudget * 1000,
              static_cast<double>(four.HeapAbove()) / (1 << 20));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Log::SetConsoleEnabled(false);
  Engine::Get().AdoptCurrentThreadAsMain();
  return ferry::bench::DriverMain(argc, argv, kSeed, "usage: ferry-downloads-bench gen FILE MB | run FILE DIR ROUNDS\n",
                                  [](const std::string& file, const std::string& dir, int rounds) {
                                    net::RegisterHttpWebTransports();
                                    return Run(file, dir, rounds);
                                  });
}
