#pragma once
// The host API: an engine with a frame loop of its own drives Ferry's launcher through it.
//
//   Framework::Inner::Host host;
//   if (!host.Start(options, &listener)) return host.exitStatus();   // OnFailed said why
//   while (host.Frame(deltaTime)) { ...the engine's own frame... }
//
// Start prepares the process once (the seams below, the settings, the web transports, the SDK's
// Java side, the scenes) and loads the start scene. Frame steps Ferry's engine one frame with the
// frame's delta time (the engine's clock is their sum; the time-out counts on it) and then raises
// the listener's events for what changed in that frame, each change once: the screens' part as
// the launcher's state says (ui/launcher_state.h), never read back from the scene. A dialog's
// event carries its key (ui/launcher_events.h lists them), so that an engine drawing its own
// dialogs knows which one it shows; a reply presses the button through the state's actions. It
// returns true while the launch goes on. Once the game has started, Frame goes on stepping the
// engine, where the game lives, and raises no launch events; after a failure it does nothing.
//
// Seams, each Ferry's own unless the options name another: the log sink (console lines, at the
// console's level; default the standard error stream), the preference store ("prefs.json" in the
// data folder), the code-module runtime (shared libraries loaded from their bytes), and web
// transports by scheme (Ferry registers "file", "jar", "http" and "https"; one given here takes
// its scheme over). The seams are installed by Start and put back by the destructor, transports
// excepted: they stay registered.
//
// Main thread only; one Host at a time (the engine is one per process). Events are raised from
// Start and Frame, on the caller's thread, never from another.

#include <map>
#include <memory>
#include <string>

#include "ferry/launch/boot.h"
#include "ferry/platform/code_module_runtime.h"
#include "ferry/platform/log.h"
#include "ferry/platform/preference_store.h"
#include "ferry/platform/web_request.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/launcher_state.h"

namespace Framework::Inner {

struct HostOptions : BootOptions {
  ferry::platform::Log::ConsoleSink logSink;                       // empty: the standard error stream
  std::shared_ptr<ferry::platform::PreferenceStore> preferences;   // null: "prefs.json"
  std::shared_ptr<ferry::platform::CodeModuleRuntime> codeRuntime; // null: shared libraries
  std::map<std::string, std::shared_ptr<ferry::platform::WebTransport>> webTransports;  // by scheme
};

enum class HostState { NotStarted, Running, GameStarted, Failed };

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // False, with OnFailed raised, when the options or the settings cannot work. The listener, if
  // any, must outlive the host.
  bool Start(const HostOptions& options, LauncherListener* listener = nullptr);
  bool Frame(double deltaTime);
  // Presses a button of the dialog open now, through the launcher state's actions: 0 confirm,
  // 1 cancel (see DialogReply).
  bool AnswerDialog(size_t button);

  HostState state() const { return state_; }
  // After a failure: why, and the exit status it calls for (kExitUnusable, kExitNoSdkBridge,
  // kExitTimedOut, the update handler's 3, 128 + a signal's number, or what the player's quit set).
  const std::string& failure() const { return failure_; }
  int exitStatus() const { return exitStatus_; }

 private:
  void Fail(std::string reason, int status);
  void CheckLaunch();

  HostOptions options_;
  LauncherListener* listener_ = nullptr;
  LauncherListener silent_;
  StateWatch watch_;
  DownloadProgress progress_;
  HostState state_ = HostState::NotStarted;
  std::string failure_;
  int exitStatus_ = 0;
  bool sawGameStart_ = false;
  bool rowChecked_ = false;
  bool frontEndAdded_ = false;
};

}  // namespace Framework::Inner
