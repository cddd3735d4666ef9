#pragma once
// Desktop hosts: SIGINT and SIGTERM end the app the way a mobile system closes it. The handler
// only records the signal; on the main thread, at the next frame, the engine delivers the quit
// notification to every component (downloads keep what they received) and then quits with
// status 128 + the signal's number. A second signal before that frame ends the process at once.

namespace ferry::platform {

// Installs the handlers and the per-frame check. Calling it again does nothing more.
void InstallQuitSignalHandlers();
// Restores the default handlers and removes the check (tests).
void UninstallQuitSignalHandlers();

}  // namespace ferry::platform
