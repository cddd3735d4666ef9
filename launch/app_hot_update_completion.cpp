// Verification of every installed folder, installation of the server copy, and the game's start.

#include <filesystem>

#include "launch/app_hot_update_download_handler.h"
#include "launch/game_entry.h"
#include "launch/hot_update.h"
#include "launch/launch_paths.h"
#include "net/download.h"
#include "platform/asset_bundle.h"
#include "platform/atomic_file.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "sdk/facade/global_sdk_adapter.h"
#include "ui/hot_update_form.h"
#include "ui/popout_hint_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {

// Without it the player would face a frozen screen.
void ShowLaunchFailed() {
  PopoutHintForm::Instance()->ShowLiteral("游戏资源加载失败，请重新启动游戏。\nThe game could not be loaded. Please restart it.",
                                          "退出 / Quit", [] { GlobalSDKAdapter::QuitGame(); });
}

}  // namespace

FrameTask AppHotUpdateDownloadHandler::OnAllAssetDownloadOver_IE() {
  HotUpdateForm::Instance()->SetHint("SYSTEM_583", true);
  for (const auto& entry : serverHotUpdateConfig.AllNormalAssets) co_await CheckAllFilesMD5Legality_IE(entry);
  std::error_code ec;
  if (fs::is_directory(DataPath("Temp"), ec)) {
    auto clearing = DeleteFilesDirectlyInOnWorker(DataPath("Temp"));
    co_await clearing;
  }
  if (!downloadingAssets.empty()) {
    PopoutHintForm::Instance()->Show(
        "SYSTEM_584", "SYSTEM_532", "",
        [this] { GameEntry::Instance()->StartCoroutine(DownloadAllNeedDownloadAssets_IE()); }, nullptr, false);
    co_return;
  }
  const std::string path = DataPath(GameEntry::HotUpdateConfgFileName);
  if (std::string err = WriteFileAtomically(path, serverHotUpdateConfig.ToCompactJson()); !err.empty())
    Log::Error("cannot write " + path + ": " + err);
  Log::Info("[GameEntry]: AllAssetDownloadOver, 本地热更新数据表更新完成！");
  HotUpdateForm::Instance()->SetHint("SYSTEM_585", true);
  HotUpdate* hotUpdate = HotUpdate::Instance();
  hotUpdate->SetInstalledConfig(serverHotUpdateConfig);
  hotUpdate->Init(false, [this] { OnHotUpdateInitOver(); });
  const auto& l = persistantHotUpdateConfig;
  GlobalSDKAdapter::LogCustomEvent("hotpatch_finish",
                                   {{"using_time", FormatNumber(Engine::Get().time() - timeRecord, "00.0")},
                                    {"is_success", "True"},
                                    {"needupdate", needHotUpdate ? "True" : "False"},
                                    {"game_version", l.GameVer},
                                    {"game_version_code", std::to_string(l.GameVerInnerCode)}});
  GlobalSDKAdapter::LogCustomEvent("endUpdataSource", {{"duration", TickCount()}});
}

void AppHotUpdateDownloadHandler::OnHotUpdateInitOver() {
  std::string names;
  for (const auto& entry : persistantHotUpdateConfig.AllNormalAssets) names += entry.AssetName + "|";
  const std::string listPath = DataPath("AllPackData.txt");
  if (std::string err = WriteFileAtomically(listPath, names); !err.empty())
    Log::Error("cannot write " + listPath + ": " + err);
  fs::path bundle = fs::path(DataPath(MainAssetBundleName)) / "gameentry_assets.unity3d";
  std::error_code ec;
  std::string url = fs::exists(bundle, ec)
                        ? "file:///" + bundle.string()
                        : GetAllPlatformStreamingAssetsRequestPath() + "/" + MainAssetBundleName + "/gameentry_assets.unity3d";
  Download::Instance()->DownloadAssetBundle(
      url,
      [](const std::shared_ptr<WebRequest>& request) {
        std::string why;
        auto* handler = dynamic_cast<DownloadHandlerAssetBundle*>(request->downloadHandler());
        std::shared_ptr<AssetBundle> assets = handler ? handler->assetBundle(&why) : nullptr;
        const ObjectTemplate* start = assets ? assets->LoadAsset("GameStart") : nullptr;
        if (!start) {
          Log::Error("[GameEntry]: 起始ab包资源加载失败! err: " + (why.empty() ? std::string("no GameStart") : why));
          ShowLaunchFailed();
          return;
        }
        Instantiate(*start);
      },
      [](const std::shared_ptr<WebRequest>& request) {
        Log::Error("[GameEntry]: 起始ab包资源加载失败! err: " + request->error());
        ShowLaunchFailed();
      });
}

}  // namespace Framework::Inner
