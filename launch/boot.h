#pragma once
// Boots the launcher in this process and runs the frame loop until the game's first object
// exists, the player quits, or the time-out passes. Shared by the desktop host and the tests.

#include <string>

#include "platform/engine.h"

namespace Framework::Inner {

struct BootOptions {
  std::string packagePath;   // an app-package zip (entries under "assets/") or a folder holding "assets/"
  std::string dataPath;      // the writable data folder
  std::string settingsPath;  // deployment settings; empty: "ferry_settings.json" beside the package
  std::string locale = "en";
  double timeoutSeconds = 0;  // 0: none
  ferry::platform::FrameSystem* frontEnd = nullptr;  // draws the screens; optional
};

struct BootResult {
  bool ok = false;       // "GameStart" exists
  int exitCode = 0;      // the engine's exit status when it stopped for another reason
  std::string message;   // why it stopped, when not ok
  double seconds = 0;    // wall time of the run
};

// Prepares the process once (settings, transports, SDK, scenes) and loads the start scene.
// False, with the reason, when the options cannot work.
bool PrepareLauncher(const BootOptions& options, std::string* error);
// The hot-patch client asks the SDK facade who is playing.
void InstallFacadeIdentity();
// True once the game's first object exists.
bool GameHasStarted();

BootResult RunLauncher(const BootOptions& options);

}  // namespace Framework::Inner
