// Memory and time of reading and writing a large copy of the configuration (the server's answer
// of a game with many files), each step in a process of its own so that its peak is its own. The
// "document" rows read the same text as JSON values first, as the JSON facility would, for
// comparison.
//
//   config_memory_bench [files=300000] [folders=16]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "ferry/launch/hot_update_config.h"
#include "ferry/platform/json.h"

using Framework::Inner::AssetHotUpdateData;
using Framework::Inner::File2MD5Code;
using Framework::Inner::HotUpdateConfig;

namespace {

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

std::string Answer(int files, int folders) {
  HotUpdateConfig c;
  c.GameVer = "1.0.0";
  for (int f = 0; f < folders; ++f) {
    AssetHotUpdateData& a = c.AddNewAssetHotUpdateData(std::string("Folder").append(std::to_string(f)));
    a.AssetVer = std::string(1, '2');  // not = "2", which g++ 12 at -O3 takes for an overlapping copy
    a.FolderName = a.AssetName;
    a.DownloadUrl = "https://cdn.example.com/game/{0}.zip";
    for (int i = f; i < files; i += folders) {
      a.MD5Codes
          .emplace_back("textures/sub" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".bundle",
                        "0123456789abcdef0123456789abcdef")
          .fileSize = 12345 + i;
    }
  }
  return c.ToCompactJson();
}

// Runs step in a child process; prints the child's peak resident memory above `base` and its time.
void Row(const char* name, const std::string& text, long base, const std::function<void(const std::string&)>& step) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    auto start = std::chrono::steady_clock::now();
    step(text);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s peak +%5ld MB (%4.1fx the answer)  %7.0f ms\n", name, PeakMb() - base,
                double(PeakMb() - base) / (double(text.size()) / 1048576.0), ms);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 300000;
  int folders = argc > 2 ? std::atoi(argv[2]) : 16;
  // The answer is made in a child, so that making it leaves no peak in this process.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  if (fork() == 0) {
    std::string t = Answer(files, folders);
    size_t n = t.size();
    if (write(fds[1], &n, sizeof n) != sizeof n || write(fds[1], t.data(), n) != static_cast<ssize_t>(n)) _exit(1);
    _exit(0);
  }
  size_t n = 0;
  if (read(fds[0], &n, sizeof n) != sizeof n) return 1;
  std::string text(n, '\0');
  for (size_t got = 0; got < n;) {
    ssize_t r = read(fds[0], text.data() + got, n - got);
    if (r <= 0) return 1;
    got += static_cast<size_t>(r);
  }
  wait(nullptr);
  long base = PeakMb();
  std::printf("%d files in %d folders: answer %.1f MB\n", files, folders, double(n) / 1048576.0);
  Row("read", text, base, [](const std::string& t) {
    HotUpdateConfig c;
    if (!HotUpdateConfig::Read(t, c)) std::abort();
  });
  Row("read as a document", text, base, [](const std::string& t) {
    auto j = ferry::platform::ParseJson(t);
    HotUpdateConfig c = j->get<HotUpdateConfig>();
  });
  Row("read, write indented", text, base, [](const std::string& t) {
    HotUpdateConfig c;
    if (!HotUpdateConfig::Read(t, c)) std::abort();
    std::string indented = c.ToIndentedJson();
  });
  Row("read, write indented as a document", text, base, [](const std::string& t) {
    HotUpdateConfig c;
    if (!HotUpdateConfig::Read(t, c)) std::abort();
    std::string indented = ferry::platform::DumpJson(ferry::platform::Json(c), true);
  });
}
