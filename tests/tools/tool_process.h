#pragma once
// Running the tools' real binaries from tests: one shot with its output (RunTool), or a process
// that lives while the test talks to it (ToolProcess). Waits end on what the process does; their
// limits are far above the expected time and only keep a broken run from hanging.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_command.h"

namespace ferry::test {

inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Shell text that starts a program built with the tests, behind the emulator of a cross build.
inline std::string ToolCommand(const std::string& program) {
  std::string out;
  for (const auto& word : TestCommand(program)) {
    if (!out.empty()) out += ' ';
    out += Quoted(word);
  }
  return out;
}

struct ToolRun {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string output;  // stdout and stderr together
};

// command is shell text; stdin is empty.
inline ToolRun RunTool(const std::string& command) {
  ToolRun r;
  FILE* p = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The first line of text that contains fragment, or "" (for messages that must stand on one line).
inline std::string LineWith(const std::string& text, const std::string& fragment) {
  const size_t at = text.find(fragment);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos
                                                                                       : end - (begin == std::string::npos ? 0 : begin + 1));
}

class ToolProcess {
 public:
  static constexpr auto kLimit = std::chrono::seconds(120);

  // Output (stdout and stderr) goes to a file in its own temporary folder.
  explicit ToolProcess(const std::vector<std::string>& command) {
    std::vector<std::string> argv = TestCommand(command.front());
    argv.insert(argv.end(), command.begin() + 1, command.end());
    output_ = dir_ / "output.txt";
    // Made here, not only by the child: under an emulator the spawn can return before the
    // child has opened it, and the output is read at once.
    if (const int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) ::close(fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return pid_ > 0; }
  std::string Output() const { return ReadFile(output_); }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // True once ready() holds; false when the process ended first or the limit passed.
  template <class Ready>
  bool WaitUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      if (Poll()) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitForOutput(const std::string& fragment) {
    return WaitUntil([&] { return Output().find(fragment) != std::string::npos; });
  }
  // The exit status (-1 for a signal, -2 when the limit passed).
  int Wait() {
    if (!WaitUntil([&] { return exited_; })) return -2;
    return status_;
  }

 private:
  bool Poll() {
    if (exited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  TempDir dir_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace ferry::test
