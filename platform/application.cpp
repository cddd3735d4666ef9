#include "ferry/platform/application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

extern char** environ;

namespace ferry::platform {
namespace {
ApplicationConfig& Config() {
  static auto* c = new ApplicationConfig();
  return *c;
}
std::vector<std::string>& Urls() {
  static auto* u = new std::vector<std::string>();
  return *u;
}
std::mutex g_clipMutex;
std::string& Clip() {
  static auto* c = new std::string();
  return *c;
}
Application::ClipboardHook& Hook() {
  static auto* hook = new Application::ClipboardHook();  // outlives the windows' destructors at exit
  return *hook;
}

}  // namespace

namespace Application {

void Configure(ApplicationConfig config) {
  if (!config.dataPath.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.dataPath, ec);
  }
  Config() = std::move(config);
  Urls().clear();
}

const ApplicationConfig& config() { return Config(); }
const std::string& persistentDataPath() { return Config().dataPath; }
const std::string& packagePath() { return Config().packagePath; }

bool packageIsArchive() {
  std::error_code ec;
  return !Config().packagePath.empty() && std::filesystem::is_regular_file(Config().packagePath, ec);
}

std::string streamingAssetsPath() {
  if (packageIsArchive()) return "jar:file://" + Config().packagePath + "!/assets";
  return (std::filesystem::path(Config().packagePath) / "assets").string();
}

const std::string& identifier() { return Config().identifier; }
SystemLanguage systemLanguage() { return Config().systemLanguage; }

SystemLanguage LanguageFromLocale(const std::string& locale) {
  if (locale.rfind("en", 0) == 0 || locale == "C" || locale == "POSIX" || locale.empty())
    return SystemLanguage::English;
  if (locale.rfind("zh", 0) == 0) {
    // zh_TW.UTF-8 and zh-Hant count as Traditional, while zh_CN.UTF-8 or a bare zh ends up as
    // Simplified.
    bool traditional = locale.find("TW") != std::string::npos || locale.find("HK") != std::string::npos ||
                       locale.find("MO") != std::string::npos || locale.find("Hant") != std::string::npos;
    return traditional ? SystemLanguage::ChineseTraditional : SystemLanguage::ChineseSimplified;
  }
  return SystemLanguage::Other;
}

void Quit(int status) { Engine::Get().Quit(status); }

void OpenURL(const std::string& url) {
  Urls().push_back(url);
  Log::Info("OpenURL " + url);
  // Setting the variable to any value, even an empty one, turns launching off; the address is
  // already recorded by then.
  if (getenv("FERRY_NO_OPEN_URL") || access("/usr/bin/xdg-open", X_OK) != 0) return;
  pid_t pid = 0;
  // The address is passed as one argument rather than inside a command line, so a space or an & in
  // it does not split it.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawn(&pid, "/usr/bin/xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    // Reap in the background so no zombie stays; the launcher does not wait for the browser.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

const std::vector<std::string>& openedUrls() { return Urls(); }

void SetClipboard(const std::string& text) {
  {
    std::lock_guard lock(g_clipMutex);
    Clip() = text;
  }
  if (ClipboardHook hook = Hook()) hook(text);  // a copy: the hook may replace itself
}

void SetClipboardHook(ClipboardHook hook) { Hook() = std::move(hook); }

std::string Clipboard() {
  std::lock_guard lock(g_clipMutex);
  return Clip();
}

int screenWidth() { return Config().screenWidth; }
int screenHeight() { return Config().screenHeight; }
ScreenRect safeArea() { return Config().safeArea; }

}  // namespace Application
}  // namespace ferry::platform
