// Driver for run.sh: one loopback server, `curl -o` and the two resumable jobs over the same file.
//   ferry-downloads-bench gen FILE MB         deterministic incompressible content
//   ferry-downloads-bench run FILE DIR ROUNDS  per round: curl -o, the zip job, the HTTPS job, each
//                                             from an empty temporary file in DIR; then four jobs
//                                             at once. Prints throughput ratios against curl, the
//                                             longest frame and the peak heap above the start.
// The frame loop runs on the real clock at about 60 frames a second, as in the game.

#include <httplib.h>
#include <malloc.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/download.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/net/http_web_transport.h"

using namespace ferry::platform;
using Framework::Inner::Download;
using Framework::Inner::MappedFile;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameBudget = 1.0 / 60;

int Generate(const char* path, uint64_t mb) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::vector<uint64_t> block(1 << 17);  // 1 MB
  uint64_t s = 0x2545f4914f6cdd1dull;
  for (uint64_t i = 0; i < mb; ++i) {
    for (auto& v : block) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      v = s;
    }
    if (::write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) return 1;
  }
  return ::close(fd) == 0 ? 0 : 1;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Serves one file from disk in large chunks (HEAD and ranges by the library), so that neither the
// server's memory nor its speed is what is measured.
class FileServer {
 public:
  explicit FileServer(const std::string& path) : size_(FileSize(path)) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    server_.Get("/big.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size_, "application/octet-stream",
                               [this, buf = std::make_shared<std::vector<char>>(1 << 20)](
                                   size_t offset, size_t length, httplib::DataSink& sink) {
                                 size_t n = std::min(length, buf->size());
                                 ssize_t got = ::pread(fd_, buf->data(), n, static_cast<off_t>(offset));
                                 return got > 0 && sink.write(buf->data(), static_cast<size_t>(got));
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FileServer() {
    server_.stop();
    thread_.join();
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }
  uint64_t size() const { return size_; }

 private:
  uint64_t size_;
  int fd_ = -1;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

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

double CurlOnce(const std::string& url, const std::string& out) {
  ::unlink(out.c_str());
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("curl", "curl", "-s", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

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
  auto onFail = [&r](const std::string& error, bool) {
    r.done = true;
    r.error = error;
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
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return Generate(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 5 && std::strcmp(argv[1], "run") == 0) {
    net::RegisterHttpWebTransports();
    return Run(argv[2], argv[3], std::atoi(argv[4]));
  }
  std::fprintf(stderr, "usage: ferry-downloads-bench gen FILE MB | run FILE DIR ROUNDS\n");
  return 2;
}
