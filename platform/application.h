#pragma once
// Application services: where the data folder and the package are, who the app is, and what the
// host can do for it (quit, open a URL, clipboard, screen). Configured once by the host at start
// (desktop main, Android glue, a test) before the first frame; read on the main thread.
//
// The package is an app-package-like zip (its assets under "assets/") or, for development, a folder
// holding an "assets" folder. Its asset folder address is "jar:file://" + package path + "!/assets"
// for a zip, the plain path of the assets folder for a folder.

#include <functional>
#include <string>
#include <vector>

namespace ferry::platform {

enum class SystemLanguage { English, ChineseSimplified, ChineseTraditional, Other };

struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, origin bottom-left
};

struct ApplicationConfig {
  std::string dataPath;     // writable data folder; created when missing
  std::string packagePath;  // package zip or folder
  std::string identifier = "com.ferry.game";
  SystemLanguage systemLanguage = SystemLanguage::English;
  int screenWidth = 1080;
  int screenHeight = 1920;
  ScreenRect safeArea{0, 0, 1080, 1920};
};

namespace Application {
void Configure(ApplicationConfig config);
const ApplicationConfig& config();

const std::string& persistentDataPath();
std::string streamingAssetsPath();
const std::string& packagePath();
bool packageIsArchive();
const std::string& identifier();
SystemLanguage systemLanguage();
// From a locale name such as "zh_CN.UTF-8", "zh_TW", "en_US" (the desktop reads LANG).
SystemLanguage LanguageFromLocale(const std::string& locale);

void Quit(int status = 0);
// Returns at once. On the desktop it starts xdg-open when present; the address is logged.
void OpenURL(const std::string& url);
const std::vector<std::string>& openedUrls();  // every address asked for, for tests

// The process-wide clipboard text (the desktop host keeps its own copy). SetClipboard also hands
// the text to the hook, when one is set: the system's clipboard, which the window back-end or the
// Android bridge sets while it runs; without one (the terminal) the copy stays in the process.
void SetClipboard(const std::string& text);
std::string Clipboard();
using ClipboardHook = std::function<void(const std::string& text)>;
// Empty: none. Main thread.
void SetClipboardHook(ClipboardHook hook);

int screenWidth();
int screenHeight();
ScreenRect safeArea();
}  // namespace Application

}  // namespace ferry::platform
