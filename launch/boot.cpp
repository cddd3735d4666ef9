#include "ferry/launch/boot.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/net/hotpatch/hot_patch_identity.h"
#include "ferry/platform/app_signals.h"
#include "ferry/platform/application.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/log.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/platform/java/java_bridge.h"
#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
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

class LaunchWatcher : public FrameSystem {
 public:
  explicit LaunchWatcher(double timeout) : timeout_(timeout) {}
  void Tick(double) override {
    if (GameHasStarted()) {
      // One frame more: the game's first components start (and say so) before the host lets go.
      if (started) Engine::Get().Quit(0);
      started = true;
    } else if (timeout_ > 0 && Engine::Get().realtimeSinceStartup() > timeout_) {
      timedOut = true;
      Engine::Get().Quit(kExitTimedOut);
    } else if (!rowChecked_ && Framework::Adapter::GlobalSDK::GlobalSDKAdapter::IsSDKInitSuccess) {
      rowChecked_ = true;
      failure = MissingServerRow();
      if (!failure.empty()) Engine::Get().Quit(kExitUnusable);
    }
  }
  void Reset() override {}
  bool started = false;
  bool timedOut = false;
  std::string failure;

 private:
  double timeout_;
  bool rowChecked_ = false;
};

std::string FindSettings(const BootOptions& options) {
  if (!options.settingsPath.empty()) return options.settingsPath;
  fs::path pkg(options.packagePath);
  for (const fs::path& candidate : {pkg.parent_path() / "ferry_settings.json", pkg / "ferry_settings.json"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// The Java side that the settings or the environment name. Without it the SDK would answer
// nothing and the start scene would wait for ever.
std::string ConfigureSdkBridge() {
  jni::JvmSettings jvm = jni::Jvm::ConfiguredSettings(Settings().raw);
  if (jvm.classPath.empty()) return "no SDK bridge: set javaClassPath in the settings or FERRY_JAVA_CLASS_PATH";
  Log::Debug("Java VM: class path " + jvm.classPath + ", " + std::to_string(jvm.options.size()) + " option(s)");
  if (!NimboNS::NimboAndroid::StartOnDesktop(jvm)) return "the SDK's Java side could not be started";
  return {};
}

class FacadeIdentity : public CorvelHotPatchNS::IHotPatchIdentity {
  using A = Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

 public:
  std::string GetCgi() override { return A::GetCgi(); }
  std::string GetPn() override { return A::GetPn(); }
  std::string GetOs() override { return A::GetOs(); }
  std::string GetPUID() override { return A::GetPUID(); }
  std::string GetPnVersion() override { return A::GetPnVersion(); }
  std::string GetAppDistributor() override { return A::GetAppDistributor(); }
};

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

void InstallFacadeIdentity() { CorvelHotPatchNS::SetHotPatchIdentity(std::make_shared<FacadeIdentity>()); }

bool GameHasStarted() { return Engine::Get().FindObject("GameStart") != nullptr; }

bool PrepareLauncher(const BootOptions& options, std::string* error, int* exitCode) {
  auto fail = [&](std::string why, int status = kExitUnusable) {
    if (error) *error = std::move(why);
    if (exitCode) *exitCode = status;
    return false;
  };
  std::error_code ec;
  if (!fs::exists(options.packagePath, ec)) return fail("no package at " + options.packagePath);
  fs::create_directories(options.dataPath, ec);
  if (ec) return fail("cannot create the data folder " + options.dataPath + ": " + ec.message());
  ApplicationConfig app;
  app.dataPath = fs::absolute(options.dataPath).string();
  app.packagePath = fs::absolute(options.packagePath).string();
  app.systemLanguage = Application::LanguageFromLocale(options.locale);
  Application::Configure(app);

  std::string settingsPath = FindSettings(options);
  if (!settingsPath.empty()) {
    std::string why;
    auto settings = DeploymentSettings::LoadFile(settingsPath, &why);
    if (!settings) return fail("settings " + settingsPath + " unusable: " + why);
    InstallDeploymentSettings(std::move(*settings));
    Log::Debug("settings file: " + settingsPath);
    Log::Info("settings: " + Settings().Describe());
  }
  if (Settings().envInfos.empty()) {
    return fail(settingsPath.empty() ? "no settings (--settings FILE, or ferry_settings.json beside the package): "
                                       "\"envInfos\" needs a row for the game id"
                                     : "settings " + settingsPath + ": \"envInfos\" has no row: the hot-patch server is unknown");
  }
  RegisterLocalWebTransports();
  net::RegisterHttpWebTransports();
  InstallQuitSignalHandlers();
  if (std::string why = ConfigureSdkBridge(); !why.empty()) return fail(why, kExitNoSdkBridge);
  InstallFacadeIdentity();
  RegisterLauncherScenes();
  Engine::Get().LoadScene(kStartSceneName);
  return true;
}

BootResult RunLauncher(const BootOptions& options) {
  BootResult result;
  auto t0 = std::chrono::steady_clock::now();
  std::string why;
  int status = kExitUnusable;
  if (!PrepareLauncher(options, &why, &status)) {
    result.message = why;
    result.exitCode = status;
    return result;
  }
  LaunchWatcher watcher(options.timeoutSeconds);
  Engine& engine = Engine::Get();
  if (options.frontEnd) engine.AddSystem(options.frontEnd);
  engine.AddSystem(&watcher);
  status = engine.Run();
  engine.RemoveSystem(&watcher);
  if (options.frontEnd) engine.RemoveSystem(options.frontEnd);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.ok = watcher.started;
  result.exitCode = status;
  if (result.ok) return result;
  if (watcher.timedOut) {
    result.message = "timed out after " + FormatSeconds(options.timeoutSeconds) + " s before the game started";
  } else if (!watcher.failure.empty()) {
    result.message = watcher.failure;
  } else if (status > 128 && status < 128 + 32) {
    const char* name = sigabbrev_np(status - 128);
    result.message = std::string("interrupted by SIG") + (name ? name : std::to_string(status - 128).c_str()) +
                     " before the game started";
  } else {
    result.message = "stopped before the game started (exit status " + std::to_string(status) + ")";
  }
  return result;
}

}  // namespace Framework::Inner
