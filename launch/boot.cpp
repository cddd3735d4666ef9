#include "ferry/launch/boot.h"

#include <chrono>
#include <filesystem>

#include "ferry/launch/host.h"
#include "ferry/launch/launcher_scenes.h"
#include "ferry/net/hotpatch/hot_patch_identity.h"
#include "ferry/platform/app_signals.h"
#include "ferry/platform/application.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/log.h"
#include "ferry/platform/process_heap.h"
#include "ferry/platform/net/http_web_transport.h"
#include "ferry/platform/java/java_bridge.h"
#include "ferry/sdk/bridge/nimbo_android.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

// A path named in the options is returned unchecked, so a wrong one fails when it is loaded
// instead of falling back to the search. For the package "/a/game.zip" the search tries
// "/a/ferry_settings.json", then "/a/game.zip/ferry_settings.json", which can only exist when the
// package is a folder.
std::string FindSettings(const BootOptions& options) {
  if (!options.settingsPath.empty()) return options.settingsPath;
  fs::path pkg(options.packagePath);
  for (const fs::path& candidate : {pkg.parent_path() / "ferry_settings.json", pkg / "ferry_settings.json"}) {
    // With an error code the test does not throw: a candidate that cannot be examined counts as
    // absent.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// The Java side that the settings or the environment name. Without it the SDK would answer
// nothing and the start scene would wait for ever.
std::string ConfigureSdkBridge() {
  jni::JvmSettings jvm = jni::Jvm::ConfiguredSettings(Settings());
  if (jvm.classPath.empty()) return "no SDK bridge: set javaClassPath in the settings or FERRY_JAVA_CLASS_PATH";
  Log::Debug("Java VM: class path " + jvm.classPath + ", " + std::to_string(jvm.options.size()) + " option(s)");
  if (!NimboNS::NimboAndroid::StartOnDesktop(jvm)) return "the SDK's Java side could not be started";
  return {};
}

// Holds no values of its own: each question goes to the facade when it is asked, so the object can
// be installed before the player is known.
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

bool PrepareLauncher(const BootOptions& options, std::string* error, int* exitCode) {
  auto fail = [&](std::string why, int status = kExitUnusable) {
    if (error) *error = std::move(why);
    if (exitCode) *exitCode = status;
    return false;
  };
  ReturnLargeBlocksWhenFreed();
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
    auto settings = DeploymentSettings::LoadFile(settingsPath);
    if (!settings) return fail("settings " + settingsPath + " unusable: " + settings.error().text);
    InstallDeploymentSettings(std::move(*settings));
    Log::Debug("settings file: " + settingsPath);
    Log::Info("settings: " + Settings().Describe());
    for (const auto& w : Settings().warnings) Log::Warning("settings " + settingsPath + ": " + w);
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

BootResult RunLauncher(const BootOptions& options, LauncherListener* listener) {
  BootResult result;
  auto t0 = std::chrono::steady_clock::now();
  HostOptions hostOptions;
  // Assigns the BootOptions part alone; the seams stay empty, so Ferry's own are used.
  static_cast<BootOptions&>(hostOptions) = options;
  Host host;
  if (host.Start(hostOptions, listener)) {
    Engine& engine = Engine::Get();
    engine.Run([&](double dt) {
      // Frame also returns false once the game has started, and the loop then quits with status 0.
      // After a failure Host has already asked the engine to quit, and the test keeps this from
      // asking twice.
      if (!host.Frame(dt) && !engine.QuitRequested()) engine.Quit(host.exitStatus());
    });
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.ok = host.state() == HostState::GameStarted;
  result.exitCode = host.exitStatus();
  result.message = host.failure();
  return result;
}

}  // namespace Framework::Inner
