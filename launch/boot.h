#pragma once
// Boots the launcher in this process and runs Ferry's own frame loop until the game's first
// object exists, the player quits, or the time-out passes: a loop over the host API
// (launch/host.h) for the desktop host, the bench and the tests.

#include <string>

#include "ferry/platform/engine.h"
#include "ferry/ui/launcher_events.h"

namespace Framework::Inner {

// How a run ends, besides the update handler's kExitUpdateFailed (3), GameEntry's
// kExitDataFolderBusy (5) and 128 + a signal's number.
inline constexpr int kExitUnusable = 2;      // the options or settings cannot work
inline constexpr int kExitNoSdkBridge = 4;   // no Java class path, or the SDK's Java side did not start
inline constexpr int kExitTimedOut = 124;    // --timeout passed before the game started

struct BootOptions {
  std::string packagePath;   // an app-package zip (entries under "assets/") or a folder holding "assets/"
  std::string dataPath;      // the writable data folder
  std::string settingsPath;  // deployment settings; empty: "ferry_settings.json" beside the package
  std::string locale = "en";
  double timeoutSeconds = 0;  // 0: none
  ferry::platform::FrameSystem* frontEnd = nullptr;  // reads and draws the screens itself; optional
};

struct BootResult {
  bool ok = false;       // "GameStart" exists
  int exitCode = 0;      // the engine's exit status when it stopped for another reason
  std::string message;   // why it stopped, when not ok
  double seconds = 0;    // wall time of the run
};

// Prepares the process once (settings, transports, SDK, scenes) and loads the start scene.
// False, with the reason and the exit status it calls for, when the options cannot work.
bool PrepareLauncher(const BootOptions& options, std::string* error, int* exitCode = nullptr);
// The hot-patch client asks the SDK facade who is playing.
void InstallFacadeIdentity();
// True once the game's first object exists.
bool GameHasStarted();

// The listener, if any, hears the launcher's events as a host's would.
BootResult RunLauncher(const BootOptions& options, LauncherListener* listener = nullptr);

}  // namespace Framework::Inner
