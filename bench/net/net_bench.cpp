// Driver for run.sh: one loopback server and two clients over the same file in the same run.
//   ferry-net-bench gen FILE MB              deterministic incompressible content
//   ferry-net-bench run FILE OUT ROUNDS      serves FILE on 127.0.0.1, then per round fetches it
//                                            with `curl -o OUT` and with HttpClient into OUT,
//                                            checks the size and prints the best times and ratio
// The engine's frame loop runs at about 60 frames a second while HttpClient streams, as in the game.

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/net/http_client.h"

using namespace ferry::platform;
using Clock = std::chrono::steady_clock;

namespace {

int Generate(const char* path, uint64_t mb) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::vector<uint64_t> block(1 << 17);  // 1 MB
  uint64_t s = 0x9e3779b97f4a7c15ull;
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

// Serves one file from disk with pread, in large chunks, so the server is not what is measured.
class FileServer {
 public:
  explicit FileServer(std::string path) : path_(std::move(path)), size_(FileSize(path_)) {
    fd_ = ::open(path_.c_str(), O_RDONLY);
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
  std::string path_;
  uint64_t size_;
  int fd_ = -1;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Each fetch starts without the output file, so neither pays for truncating the other's.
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
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return Generate(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 5 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: ferry-net-bench gen FILE MB | run FILE OUT ROUNDS\n");
  return 2;
}
