#pragma once
// The pieces the download benches share: a large deterministic file, a loopback server for it
// and `curl -o` as the yardstick, so that every bench measures its client against the same setup.

#include <httplib.h>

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
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ferry::bench {

// Incompressible content from a xorshift stream; each bench keeps its own seed.
inline int Generate(const char* path, uint64_t mb, uint64_t seed) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::vector<uint64_t> block(1 << 17);  // 1 MB
  uint64_t s = seed;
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

inline uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Serves one file from disk with pread, in large chunks (HEAD and ranges by the library), so that
// neither the server's memory nor its speed is what is measured.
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

// Seconds for `curl -o out`, or -1. Each fetch starts without the output file, so no client pays
// for truncating another's.
inline double CurlOnce(const std::string& url, const std::string& out) {
  using Clock = std::chrono::steady_clock;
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

// A driver's command line: "gen FILE MB" writes the bench file from seed; "run A B ROUNDS" is
// handed to run. Anything else prints usage and gives 2.
inline int DriverMain(int argc, char** argv, uint64_t seed, const char* usage,
                      int (*run)(const std::string& a, const std::string& b, int rounds)) {
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) {
    return Generate(argv[2], std::strtoull(argv[3], nullptr, 10), seed);
  }
  if (argc == 5 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "%s", usage);
  return 2;
}

}  // namespace ferry::bench
