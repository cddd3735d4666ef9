/*
 * Saves image bytes under time-stamped names, either in the data folder or below the gallery root.
 * The public methods start a coroutine that owns its arguments; it makes the folder, writes the
 * file through WriteImageFile and ends early with a log line if either step fails. The Android
 * path then tries to register the finished file with the gallery, and a failure there only logs
 * and leaves the file in place. File names come from Now, which a test clock can replace.
 */
#include "ferry/util/save_image_to_gallry.h"

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ferry/platform/application.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/java/android_permission.h"
#include "ferry/platform/java/java_call.h"
#include "ferry/platform/log.h"

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::TaskHandle;
namespace fs = std::filesystem;
namespace jni = ferry::platform::jni;

namespace {
// The function-local static is built on first use, so it does not depend on initialisation order
// between source files. Empty means the system clock.
std::function<SaveImageToGallry::Clock::time_point()>& TestClock() {
  static std::function<SaveImageToGallry::Clock::time_point()> clock;
  return clock;
}
}  // namespace

std::string WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows only then, such as a full disk, still sets
  // the stream's fail state for the check below.
  if (out) out.close();
  if (!out) return "could not write " + path + ": " + std::error_code(errno, std::generic_category()).message();
  return {};
}

std::string SaveImageToGallry::GalleryRoot() {
  const std::string& root = ferry::platform::Settings().androidGalleryRoot;
  return root.empty() ? kDefaultGalleryRoot : root;
}

std::string SaveImageToGallry::TimeMark(Clock::time_point t) {
  // floor, unlike a cast, rounds down for times before 1970 too, which keeps the fraction between
  // 0 and 9999.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  // A fraction of 123456 microseconds gives 1234, so 5 March 2024 07:08:09.123456 becomes
  // "202403050708091234".
  auto tenThousandths = std::chrono::duration_cast<std::chrono::microseconds>(t - seconds).count() / 100;
  time_t tt = Clock::to_time_t(seconds);
  struct tm local {};
  localtime_r(&tt, &local);
  char text[80];  // room for any int in each field, as g++ checks
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%04d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tenThousandths));
  return text;
}

SaveImageToGallry::Clock::time_point SaveImageToGallry::Now() {
  return TestClock() ? TestClock()() : Clock::now();
}

void SaveImageToGallry::SetClockForTesting(std::function<Clock::time_point()> clock) { TestClock() = std::move(clock); }

TaskHandle SaveImageToGallry::SaveToPc(std::vector<uint8_t> imgData, const std::string& dirName) {
  return StartCoroutine(SaveToPcTask(std::move(imgData), dirName));
}

TaskHandle SaveImageToGallry::SaveToAndroid(std::vector<uint8_t> imgData, const std::string& direName) {
  return StartCoroutine(SaveToAndroidTask(std::move(imgData), direName));
}

FrameTask SaveImageToGallry::SaveToPcTask(std::vector<uint8_t> imgData, std::string dirName) {
  std::string name = TimeMark(Now()) + ".jpg";
  fs::path folder = fs::path(ferry::platform::Application::persistentDataPath()) / dirName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    Log::Error("SaveImageToGallry.SaveToPc: could not create " + folder.string() + ": " + ec.message());
    co_return;
  }
  if (std::string error = WriteImageFile((folder / name).string(), imgData); !error.empty()) {
    Log::Error("SaveImageToGallry.SaveToPc: " + error);
    co_return;
  }
  co_await ferry::platform::WaitForEndOfFrame{};
}

FrameTask SaveImageToGallry::SaveToAndroidTask(std::vector<uint8_t> imgData, std::string direName) {
  std::string name = TimeMark(Now()) + ".png";
  // Plain concatenation: the root has to end with a slash, as kDefaultGalleryRoot does, for
  // direName to name a folder inside it.
  std::string folder = GalleryRoot() + direName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    Log::Error("SaveImageToGallry.SaveToAndroid: could not create " + folder + ": " + ec.message());
    co_return;
  }
  std::string path = (fs::path(folder) / name).string();
  if (std::string error = WriteImageFile(path, imgData); !error.empty()) {
    Log::Error("SaveImageToGallry.SaveToAndroid: " + error);
    co_return;
  }
  RegisterGalleryFile(path);
  co_await ferry::platform::WaitForEndOfFrame{};
}

void SaveImageToGallry::RegisterGalleryFile(const std::string& path) {
  // The result has two layers: an error means the question could not be put, while a false value
  // means the permission is not held.
  auto granted = ferry::platform::Permission::HasUserAuthorizedPermission(kWritePermission);
  if (!granted) {
    Log::Warning("SaveImageToGallry: cannot ask for " + kWritePermission + " (" + granted.error().ToString() +
                 "); " + path + " is not registered with the gallery");
    return;
  }
  if (!*granted) {
    if (auto r = ferry::platform::Permission::RequestUserPermission(kWritePermission); !r)
      Log::Warning("SaveImageToGallry: cannot request " + kWritePermission + ": " + r.error().ToString());
    // The answer to the request is not awaited; a later save registers its own file once the
    // permission is held.
    return;
  }
  auto cls = jni::JavaClass::Find(kHelperClass);
  if (!cls) {
    Log::Warning("SaveImageToGallry: " + cls.error().ToString());
    return;
  }
  auto helper = cls->NewObject();
  if (!helper) {
    Log::Warning("SaveImageToGallry: " + kHelperClass + " could not be made: " + helper.error().ToString());
    return;
  }
  if (auto r = helper->Call<void>("scanFile", {path, "SAVESUCCESS"}); !r)
    Log::Warning("SaveImageToGallry: scanFile failed: " + r.error().ToString());
}
