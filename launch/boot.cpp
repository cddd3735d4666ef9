#include "launch/boot.h"

#include <chrono>
#include <filesystem>

#include "launch/launcher_scenes.h"
#include "net/hotpatch/hot_patch_identity.h"
#include "platform/app_signals.h"
#include "platform/application.h"
#include "platform/deployment_settings.h"
#include "platform/local_web_transport.h"
#include "platform/log.h"
#include "platform/net/http_web_transport.h"
#include "platform/java/java_bridge.h"
#include "sdk/bridge/nimbo_android.h"
#include "sdk/bridge/nimbo_sdk.h"
#include "sdk/facade/global_sdk_adapter.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

constexpr int kQuitByTimeout = 124;

class LaunchWatcher : public FrameSystem {
 public:
  explicit LaunchWatcher(double timeout) : timeout_(timeout) {}
  void Tick(double) override {
    if (GameHasStarted()) {
      started = true;
      Engine::Get().Quit(0);
    } else if (timeout_ > 0 && Engine::Get().realtimeSinceStartup() > timeout_) {
      timedOut = true;
      Engine::Get().Quit(kQuitByTimeout);
    }
  }
  void Reset() override {}
  bool started = false;
  bool timedOut = false;

 private:
  double timeout_;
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

// The Java side when the settings or the environment name a class path; otherwise the bridge
// that answers nothing, with which the start scene waits for ever.
std::string ConfigureSdkBridge() {
  jni::JvmSettings jvm = jni::Jvm::ConfiguredSettings(Settings().raw);
  if (jvm.classPath.empty()) {
    Log::Warning("no Java class path for the SDK (javaClassPath or FERRY_JAVA_CLASS_PATH): the SDK answers nothing");
    return {};
  }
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

}  // namespace

void InstallFacadeIdentity() { CorvelHotPatchNS::SetHotPatchIdentity(std::make_shared<FacadeIdentity>()); }

bool GameHasStarted() { return Engine::Get().FindObject("GameStart") != nullptr; }

bool PrepareLauncher(const BootOptions& options, std::string* error) {
  std::error_code ec;
  if (!fs::exists(options.packagePath, ec)) {
    if (error) *error = "no package at " + options.packagePath;
    return false;
  }
  fs::create_directories(options.dataPath, ec);
  if (ec) {
    if (error) *error = "cannot create the data folder " + options.dataPath + ": " + ec.message();
    return false;
  }
  ApplicationConfig app;
  app.dataPath = fs::absolute(options.dataPath).string();
  app.packagePath = fs::absolute(options.packagePath).string();
  app.systemLanguage = Application::LanguageFromLocale(options.locale);
  Application::Configure(app);

  std::string settingsPath = FindSettings(options);
  if (!settingsPath.empty()) {
    std::string why;
    auto settings = DeploymentSettings::LoadFile(settingsPath, &why);
    if (!settings) {
      if (error) *error = "settings " + settingsPath + " unusable: " + why;
      return false;
    }
    InstallDeploymentSettings(std::move(*settings));
    Log::Info("settings: " + Settings().Describe());
  }
  RegisterLocalWebTransports();
  net::RegisterHttpWebTransports();
  InstallQuitSignalHandlers();
  if (std::string why = ConfigureSdkBridge(); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  InstallFacadeIdentity();
  RegisterLauncherScenes();
  Engine::Get().LoadScene(kStartSceneName);
  return true;
}

BootResult RunLauncher(const BootOptions& options) {
  BootResult result;
  auto t0 = std::chrono::steady_clock::now();
  std::string why;
  if (!PrepareLauncher(options, &why)) {
    result.message = why;
    result.exitCode = 2;
    return result;
  }
  LaunchWatcher watcher(options.timeoutSeconds);
  Engine& engine = Engine::Get();
  if (options.frontEnd) engine.AddSystem(options.frontEnd);
  engine.AddSystem(&watcher);
  int status = engine.Run();
  engine.RemoveSystem(&watcher);
  if (options.frontEnd) engine.RemoveSystem(options.frontEnd);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.ok = watcher.started;
  result.exitCode = status;
  if (watcher.timedOut) result.message = "timed out before the game started";
  else if (!result.ok) result.message = "stopped before the game started (exit status " + std::to_string(status) + ")";
  return result;
}

}  // namespace Framework::Inner
