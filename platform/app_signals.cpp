/*
 * Turns a termination signal into an orderly quit on the main thread. The handler and the frame
 * system share one lock-free integer, where 0 means nothing is pending. Installing clears it
 * before the handlers go live, and uninstalling restores the default handlers before it removes
 * the reader.
 */
#include "ferry/platform/app_signals.h"

#include <atomic>
#include <csignal>

#include "ferry/platform/engine.h"

namespace ferry::platform {
namespace {

std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnQuitSignal(int signo) {
  int expected = 0;
  if (!g_pending.compare_exchange_strong(expected, signo)) {
    // Asked twice before the main loop could answer: stop waiting for it.
    std::signal(signo, SIG_DFL);
    // The signal is blocked while its own handler runs, so the default action takes effect when
    // the handler returns.
    std::raise(signo);
  }
}

class QuitSignalSystem : public FrameSystem {
 public:
  void Tick(double) override {
    // Reads and clears in one step, so a signal landing between the two cannot be lost.
    int signo = g_pending.exchange(0);
    if (signo == 0) return;
    Engine::Get().NotifyApplicationQuit();
    Engine::Get().Quit(128 + signo);
  }
};

QuitSignalSystem g_system;
bool g_installed = false;

void SetHandler(int signo, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void InstallQuitSignalHandlers() {
  if (g_installed) return;
  g_installed = true;
  g_pending = 0;
  Engine::Get().AddSystem(&g_system);
  SetHandler(SIGINT, OnQuitSignal);
  SetHandler(SIGTERM, OnQuitSignal);
}

void UninstallQuitSignalHandlers() {
  if (!g_installed) return;
  g_installed = false;
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGTERM, SIG_DFL);
  Engine::Get().RemoveSystem(&g_system);
  g_pending = 0;
}

}  // namespace ferry::platform
