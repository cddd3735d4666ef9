// A stand-in for a game engine that embeds Ferry: it owns the frame loop (a fixed 60 Hz step),
// hears the launcher through a listener and prints what it hears as plain lines, keeps Ferry's log
// in its own sink, answers every dialog with its first button, and hands over to the game once the
// game's first object exists.
//
//   ferry_embed PACKAGE DATA_DIR SETTINGS
//
// Exit status: 0 once the game has started; otherwise the launcher's exit status (1 when that is
// 0, a quit through the SDK), after a line with the reason.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <ferry/launch/host.h>

namespace {

using Framework::Inner::DialogEvent;
using Framework::Inner::DialogReply;
using Framework::Inner::DownloadProgress;
using Framework::Inner::Host;
using Framework::Inner::HostOptions;
using Framework::Inner::HostState;
using Framework::Inner::LoadingEvent;
using Framework::Inner::StepEvent;

class PrintingListener : public Framework::Inner::LauncherListener {
 public:
  void OnPlayer(const std::string& puid) override { std::printf("[engine] player %s\n", puid.c_str()); }
  void OnStep(const StepEvent& step) override { std::printf("[engine] step %s: %s\n", step.key.c_str(), step.text.c_str()); }
  void OnLoading(const LoadingEvent&) override {}  // the engine draws its own bar from the counts
  void OnDownloadProgress(const DownloadProgress& p) override {
    // One line per finished folder is enough for a log; a real engine would redraw its bar.
    if (p.foldersDone == lastFolders_ && p.bytesDone != p.bytesTotal) return;
    lastFolders_ = p.foldersDone;
    std::printf("[engine] download %zu/%zu folders, %llu/%llu bytes\n", p.foldersDone, p.foldersTotal,
                static_cast<unsigned long long>(p.bytesDone), static_cast<unsigned long long>(p.bytesTotal));
  }
  void OnFlashHint(const std::string& text) override { std::printf("[engine] flash %s\n", text.c_str()); }
  void OnDialog(const DialogEvent& dialog, const DialogReply& reply) override {
    std::string buttons;
    for (const auto& b : dialog.buttons) buttons += " [" + b + "]";
    // The key says which dialog it is, for an engine that draws its own.
    std::printf("[engine] dialog %s \"%s\"%s -> %s\n", dialog.key.c_str(), dialog.text.c_str(), buttons.c_str(),
                dialog.buttons[0].c_str());
    reply(0);
  }
  void OnGameStarted() override { std::printf("[engine] the game's first object exists: handing over to the game\n"); }
  void OnFailed(const std::string& reason, int status) override {
    std::printf("[engine] the launch failed (exit status %d): %s\n", status, reason.c_str());
  }

 private:
  size_t lastFolders_ = static_cast<size_t>(-1);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ferry_embed PACKAGE DATA_DIR SETTINGS\n");
    return 2;
  }
  HostOptions options;
  options.packagePath = argv[1];
  options.dataPath = argv[2];
  options.settingsPath = argv[3];
  options.locale = "en_US.UTF-8";
  options.timeoutSeconds = 120;
  options.logSink = [](ferry::platform::LogLevel level, std::string_view text) {
    std::printf("[engine-log] %c %.*s\n", ferry::platform::Log::LevelMark(level), static_cast<int>(text.size()), text.data());
  };

  PrintingListener listener;
  Host host;
  if (!host.Start(options, &listener)) return host.exitStatus() == 0 ? 1 : host.exitStatus();

  // The engine's loop: a fixed step, paced on the real clock.
  constexpr auto kStep = std::chrono::microseconds(16667);
  auto next = std::chrono::steady_clock::now();
  while (host.Frame(1.0 / 60)) {
    // ...the engine's own frame work would go here...
    next += kStep;
    std::this_thread::sleep_until(next);
  }
  std::fflush(stdout);
  if (host.state() == HostState::GameStarted) return 0;
  return host.exitStatus() == 0 ? 1 : host.exitStatus();
}
