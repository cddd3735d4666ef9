#pragma once
// What the launcher tells its host while it works, as events rather than screens to read: the
// step hint, the download line and its bar, download progress, the player's id, flash hints,
// dialogs with their buttons, and how the launch ended.
//
// The host API (launch/host.h) raises them on the main thread, from its per-frame call, only when
// something changed. They are declared here, below launch/, so that a front end of this folder can
// be a listener; the forms' part comes from the launcher's state (launcher_state.h), and launch/
// adds what only it knows (download counts, the game's start, the failure).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Framework::Inner {

// The step hint under the bar.
struct StepEvent {
  std::string key;   // its localisation key ("SYSTEM_574"); empty for a text given as it is
  std::string text;  // as shown, in the player's language
};

// The download line and the bar's fill, 0 to 1.
struct LoadingEvent {
  std::string line;
  float fill = 0;
};

// The current download run; the bytes done include the parts of archives still arriving.
struct DownloadProgress {
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  size_t foldersDone = 0;
  size_t foldersTotal = 0;
  bool operator==(const DownloadProgress&) const = default;
};

// A dialog's key says which dialog it is, for an engine that draws dialogs of its own. It is the
// localisation key of its message ("SYSTEM_586" the server check failed: retry or quit;
// "SYSTEM_582" a download failed: retry or quit; "SYSTEM_578" not enough storage: quit;
// "SYSTEM_584" damaged files are downloaded again: confirm), or, for the dialogs whose message is
// no localisation key, one of these. They stay as they are from release to release.
inline constexpr const char* kDialogSdkInitFailed = "LAUNCHER_SDK_INIT_FAILED";    // retry or quit
inline constexpr const char* kDialogDataFolderBusy = "LAUNCHER_DATA_FOLDER_BUSY";  // wait or quit
// Failures that stop the launch; their one button quits.
inline constexpr const char* kDialogPackageDamaged = "LAUNCHER_PACKAGE_DAMAGED";
inline constexpr const char* kDialogStorageRefused = "LAUNCHER_STORAGE_REFUSED";  // the storage refuses the data
inline constexpr const char* kDialogUpdateRefused = "LAUNCHER_UPDATE_REFUSED";  // the zip password opens no archive
inline constexpr const char* kDialogCodeRefused = "LAUNCHER_CODE_REFUSED";      // the game's code failed its check
inline constexpr const char* kDialogCodeFailed = "LAUNCHER_CODE_FAILED";        // the game's code would not load
inline constexpr const char* kDialogGameLoadFailed = "LAUNCHER_GAME_LOAD_FAILED";  // the entry bundle would not load

struct DialogEvent {
  std::string text;
  std::vector<std::string> buttons;  // [0] confirm, [1] cancel when the dialog has one
  std::string key;                   // see the dialog keys above
};

// Presses a button of the dialog it came with, which runs the button's action as a click does.
// False when that dialog is no longer open (answered, or replaced by another) or has no such
// button. Main thread; may be kept and called in a later frame.
using DialogReply = std::function<bool(size_t button)>;

class LauncherListener {
 public:
  virtual ~LauncherListener() = default;
  virtual void OnPlayer(const std::string& /*puid*/) {}
  virtual void OnStep(const StepEvent&) {}
  virtual void OnLoading(const LoadingEvent&) {}
  virtual void OnDownloadProgress(const DownloadProgress&) {}
  virtual void OnFlashHint(const std::string& /*text*/) {}
  virtual void OnDialog(const DialogEvent&, const DialogReply& /*reply*/) {}
  virtual void OnDialogClosed() {}
  // The game's first object ("GameStart") exists and its components have started.
  virtual void OnGameStarted() {}
  // The launch stopped before the game started; exitStatus is what the process should end with
  // (0 when the player quit through the SDK).
  virtual void OnFailed(const std::string& /*reason*/, int /*exitStatus*/) {}
  // Once per frame, after that frame's events: for work that waits, such as a key to answer with.
  virtual void OnFrame() {}
};

}  // namespace Framework::Inner
