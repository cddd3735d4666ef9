#pragma once
// SaveImageToGallry: writes image bytes into the device's photo gallery (Android) or into a
// folder of the data folder, as frame tasks on this component.
//
// The gallery root is "/storage/emulated/0/DCIM/" on a device; the deployment setting
// "androidGalleryRoot" replaces it (desktop runs and tests point it at a folder of their own).
// A new gallery file is registered through the outside helper com.pemlo.saveimglib.SaveImageActivity
// when the app holds "android.permission.WRITE_EXTERNAL_STORAGE"; otherwise the permission is
// requested and the file stays, unregistered. File-system errors end the task with an error line
// in the log; Java failures (no VM, no helper class) are logged as warnings.
//
// File names are time marks of the local time, "yyyyMMddHHmmssffff" (four digits of the fraction
// of a second, truncated): two saves within the same ten-thousandth of a second share a name, and
// the second replaces the first.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ferry/platform/component.h"
#include "ferry/platform/frame_task.h"

class SaveImageToGallry : public ferry::platform::Component {
 public:
  using Clock = std::chrono::system_clock;

  static inline const std::string kDefaultGalleryRoot = "/storage/emulated/0/DCIM/";
  static inline const std::string kWritePermission = "android.permission.WRITE_EXTERNAL_STORAGE";
  static inline const std::string kHelperClass = "com.pemlo.saveimglib.SaveImageActivity";

  // Data folder / dirName / <time mark of now>.jpg.
  ferry::platform::TaskHandle SaveToPc(std::vector<uint8_t> imgData, const std::string& dirName);
  // Gallery root + direName / <time mark of now>.png, then registered with the gallery.
  ferry::platform::TaskHandle SaveToAndroid(std::vector<uint8_t> imgData, const std::string& direName);

  // The gallery root in use: the "androidGalleryRoot" setting, else kDefaultGalleryRoot.
  static std::string GalleryRoot();
  // "yyyyMMddHHmmssffff" in local time.
  static std::string TimeMark(Clock::time_point t);
  // The clock that names files; tests replace it (null restores the system clock).
  static Clock::time_point Now();
  static void SetClockForTesting(std::function<Clock::time_point()> clock);

 private:
  static ferry::platform::FrameTask SaveToPcTask(std::vector<uint8_t> imgData, std::string dirName);
  static ferry::platform::FrameTask SaveToAndroidTask(std::vector<uint8_t> imgData, std::string direName);
  static void RegisterGalleryFile(const std::string& path);
};

// Writes bytes to path, replacing a file there. Empty on success, else what went wrong.
std::string WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes);
