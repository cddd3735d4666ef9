// Driver for run.sh: one loopback server and two clients over the same file in the same run.
//   ferry-net-bench gen FILE MB              deterministic incompressible content
//   ferry-net-bench run FILE OUT ROUNDS      serves FILE on 127.0.0.1, then per round fetches it
//                                            with `curl -o OUT` and with HttpClient into OUT,
//                                            checks the size and prints the best times and ratio
// The engine's frame loop runs at about 60 frames a second while HttpClient streams, as in the game.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/loopback_file.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/net/http_client.h"

using namespace ferry::platform;
using Clock = std::chrono::steady_clock;
using ferry::bench::CurlOnce;
using ferry::bench::FileServer;
using ferry::bench::FileSize;

namespace {

constexpr uint64_t kSeed = 0x9e3779b97f4a7c15ull;

double FerryOnce(const std::string& url, const std::string& out) {
  ::unlink(out.c_str());
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  auto t0 = Clock::now();
  net::HttpRequest r;
  r.url = url;
  net::HttpHandlers h;
  h.onBody = [fd](const uint8_t* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  auto call = net::HttpClient::Send(std::move(r), std::move(h));
  auto& engine = Engine::Get();
  while (!call->IsDone()) {
    engine.Frame(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  bool ok = call->result().ok() && ::close(fd) == 0;
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ok) std::fprintf(stderr, "ferry: %s\n", call->result().errorText.c_str());
  return ok ? s : -1;
}

int Run(const std::string& file, const std::string& out, int rounds) {
  FileServer server(file);
  double mb = static_cast<double>(server.size()) / (1 << 20);
  std::vector<double> curl, ferry;
  for (int i = 0; i < rounds; ++i) {
    double c = CurlOnce(server.Url(), out);
    if (c < 0 || FileSize(out) != server.size()) return std::fprintf(stderr, "curl failed\n"), 1;
    double f = FerryOnce(server.Url(), out);
    if (f < 0 || FileSize(out) != server.size()) return std::fprintf(stderr, "ferry failed\n"), 1;
    std::printf("round %d: curl -o %.0f MB/s   HttpClient %.0f MB/s\n", i + 1, mb / c, mb / f);
    curl.push_back(c);
    ferry.push_back(f);
  }
  std::sort(curl.begin(), curl.end());
  std::sort(ferry.begin(), ferry.end());
  double medCurl = curl[curl.size() / 2], medFerry = ferry[ferry.size() / 2];
  std::printf("%.0f MB, %d rounds: curl -o best %.0f MB/s median %.0f MB/s   HttpClient best %.0f MB/s median %.0f MB/s\n",
              mb, rounds, mb / curl[0], mb / medCurl, mb / ferry[0], mb / medFerry);
  std::printf("throughput ratio HttpClient / curl: best %.2f  median %.2f (goal >= 0.90)\n", curl[0] / ferry[0],
              medCurl / medFerry);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Log::SetConsoleEnabled(false);
  Engine::Get().AdoptCurrentThreadAsMain();
  return ferry::bench::DriverMain(argc, argv, kSeed, "usage: ferry-net-bench gen FILE MB | run FILE OUT ROUNDS\n",
                                  Run);
}
