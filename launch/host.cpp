/*
 * Wraps the launcher in a small state machine that an outside frame loop steps. Start installs the
 * seams and prepares the process, then each Frame steps the engine, compares the launcher's state
 * and the download progress with what was last reported, and lets CheckLaunch decide whether the
 * launch has ended. The state moves from NotStarted to Running and from there to GameStarted or
 * Failed, and never back. Failures after Start go through Fail, which records reason and status
 * before the listener hears of them.
 */
#include "ferry/launch/host.h"

#include <cstdio>
#include <cstring>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/game_entry.h"
#include "ferry/platform/code_module.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/preferences.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

// The game id is the SDK's to tell, so its row can only be looked up once the SDK is up; the
// server check comes frames later, after the local reconciliation has read its files.
std::string MissingServerRow() {
  using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;
  std::string id = GlobalSDKAdapter::GetCgi();
  for (const EnvInfoRow& row : Settings().envInfos)
    if (row.cgi == id) return {};
  return "settings: \"envInfos\" has no row for the game id \"" + id + "\"";
}

std::string FormatSeconds(double seconds) {
  char text[32];
  // Drops trailing zeros: 30.0 becomes "30" and 2.5 stays "2.5".
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string StoppedBecause(int status) {
  // Follows the shell's convention of 128 plus the signal's number: status 130 gives 130 - 128 =
  // 2, hence "interrupted by SIGINT". sigabbrev_np returns null for a number without a name, and
  // the number is then printed instead.
  if (status > 128 && status < 128 + 32) {
    const char* name = sigabbrev_np(status - 128);
    return std::string("interrupted by SIG") + (name ? name : std::to_string(status - 128).c_str()) +
           " before the game started";
  }
  return "stopped before the game started (exit status " + std::to_string(status) + ")";
}

// Looked up without creating it: before the "Load" scene there is none.
AppHotUpdateDownloadHandler* UpdateHandler() {
  GameEntry* entry = GameEntry::Existing();
  // Null as well when the entry holds another kind of handler; Frame then reports no download
  // progress.
  return entry ? dynamic_cast<AppHotUpdateDownloadHandler*>(entry->curDownloadHandler()) : nullptr;
}

}  // namespace

Host::Host() = default;

Host::~Host() {
  // Only what this host put in place is undone. After a failed Start the seams are installed but
  // the front end was not added, hence its own flag.
  if (state_ == HostState::NotStarted) return;
  if (frontEndAdded_) Engine::Get().RemoveSystem(options_.frontEnd);
  if (options_.logSink) Log::SetConsoleSink({});
  if (options_.preferences) Preferences::InstallStore(nullptr);
  if (options_.codeRuntime) CodeRuntime::InstallRuntime(nullptr);
}

bool Host::Start(const HostOptions& options, LauncherListener* listener) {
  // A host starts once; a failed one cannot be started again either.
  if (state_ != HostState::NotStarted) return false;
  options_ = options;
  listener_ = listener ? listener : &silent_;
  state_ = HostState::Running;
  // The seams go in before PrepareLauncher, so the preparation already runs with them.
  if (options_.logSink) Log::SetConsoleSink(options_.logSink);
  if (options_.preferences) Preferences::InstallStore(options_.preferences);
  if (options_.codeRuntime) CodeRuntime::InstallRuntime(options_.codeRuntime);
  std::string why;
  int status = kExitUnusable;
  if (!PrepareLauncher(options_, &why, &status)) {
    state_ = HostState::Failed;
    failure_ = why;
    exitStatus_ = status;
    listener_->OnFailed(failure_, exitStatus_);
    return false;
  }
  for (const auto& [scheme, transport] : options_.webTransports) RegisterWebTransport(scheme, transport);
  if (options_.frontEnd) {
    Engine::Get().AddSystem(options_.frontEnd);
    frontEndAdded_ = true;
  }
  return true;
}

bool Host::Frame(double deltaTime) {
  if (state_ == HostState::NotStarted || state_ == HostState::Failed) return false;
  Engine& engine = Engine::Get();
  engine.Frame(deltaTime);
  // After GameStarted the engine has still been stepped above, but nothing is reported and the
  // result stays false.
  if (state_ != HostState::Running) return false;
  watch_.Poll(*listener_);
  if (AppHotUpdateDownloadHandler* handler = UpdateHandler()) {
    DownloadProgress now = handler->downloadProgress();
    if (now != progress_) {
      progress_ = now;
      listener_->OnDownloadProgress(now);
    }
  }
  CheckLaunch();
  listener_->OnFrame();
  return state_ == HostState::Running;
}

void Host::CheckLaunch() {
  Engine& engine = Engine::Get();
  if (GameHasStarted()) {
    // One frame more: the game's first components start (and say so) before the host is told.
    if (sawGameStart_) {
      state_ = HostState::GameStarted;
      listener_->OnGameStarted();
      return;
    }
    // A start first seen in frame 10 is reported in frame 11. From here on neither the time-out
    // nor the row check applies, as both sit in the other branches.
    sawGameStart_ = true;
  } else if (options_.timeoutSeconds > 0 && engine.time() > options_.timeoutSeconds) {
    return Fail("timed out after " + FormatSeconds(options_.timeoutSeconds) + " s before the game started",
                kExitTimedOut);
  } else if (!rowChecked_ && Framework::Adapter::GlobalSDK::GlobalSDKAdapter::IsSDKInitSuccess) {
    rowChecked_ = true;
    if (std::string why = MissingServerRow(); !why.empty()) return Fail(why, kExitUnusable);
  }
  // Reached also in the frame that first sees the game start, so a quit in between still counts as
  // a failure.
  if (engine.QuitRequested()) Fail(StoppedBecause(engine.ExitStatus()), engine.ExitStatus());
}

void Host::Fail(std::string reason, int status) {
  state_ = HostState::Failed;
  failure_ = std::move(reason);
  exitStatus_ = status;
  // Ferry's own loop stops with it; an engine's loop reads the state.
  if (!Engine::Get().QuitRequested()) Engine::Get().Quit(status);
  // Raised last, so a listener that asks the host finds the final state, reason and status.
  listener_->OnFailed(failure_, exitStatus_);
}

bool Host::AnswerDialog(size_t button) {
  LauncherState& launcher = LauncherState::Get();
  return state_ == HostState::Running && launcher.dialog() && launcher.Answer(launcher.dialogId(), button);
}

}  // namespace Framework::Inner
