// Start of the hot update: the package copy of the configuration against the local copy.

#include <filesystem>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/game_entry.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/dns_resolve_util.h"
#include "ferry/net/zip.h"
#include "ferry/platform/application.h"
#include "ferry/platform/atomic_file.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/platform/web_request.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/hot_localization_data.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalPrefersAdapter;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {

// A copy of thousands of files takes longer to read than a frame lasts: it is read (from its
// file, when path is set) and checked on a worker.
struct CopyRead {
  std::string text;
  std::string readError;  // the file could not be read; the copy then counts as unusable
  bool ok = false;
  HotUpdateConfig config;
  std::string why;  // when not ok
  std::string etag;  // read from etagPath, when given; "" when none or unusable
};

// What a validator file may hold: one header value, nothing that could end the header line.
std::string UsableEtag(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.size() > 1024) return {};
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return {};
  return text;
}

CopyRead ReadCopy(std::string text, const std::string& path = {}, const std::string& etagPath = {}) {
  CopyRead read;
  read.text = std::move(text);
  if (!path.empty()) ReadWholeFile(path, read.text, &read.readError);
  std::error_code ec;
  if (!etagPath.empty() && fs::exists(etagPath, ec)) {
    std::string etag;
    if (ReadWholeFile(etagPath, etag)) read.etag = UsableEtag(std::move(etag));
  }
  read.ok = HotUpdateConfig::Read(read.text, read.config, &read.why) && (read.why = CheckConfigPaths(read.config)).empty();
  return read;
}

// A copy the worker could not read at all counts as unusable, with the reason as its own.
CopyRead Unusable(const Error& error) {
  CopyRead read;
  read.why = error.ToString();
  return read;
}

}  // namespace

AppHotUpdateDownloadHandler::AppHotUpdateDownloadHandler() = default;
AppHotUpdateDownloadHandler::~AppHotUpdateDownloadHandler() = default;

std::string AppHotUpdateDownloadHandler::GetAllPlatformStreamingAssetsRequestPath() {
  return PackageAssetsAddress();
}

FrameTask AppHotUpdateDownloadHandler::StartHotUpdate() {
  co_await DNSResolveUtil::LoadConfig_IE();
  Zip::SetDefaultCodePage(UnzipCodePage());
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetProgress(0);
  form->SetHint("SYSTEM_574", true);
  GlobalSDKAdapter::LogCustomEvent("beginLoadConfig", {{"duration", TickCount()}});
  timeRecord = static_cast<float>(Engine::Get().time());
  EnsureDataFolder(DataPath("Temp"));
  co_await TryCopyDataFromStreamingAssetsFolder_IE();
}

// Without a stored preference the answer is EN.json whatever the device language. Stored values 0
// to 3 index the table, so 1 gives CN.json and 0, 2 and 3 give EN.json. Any other stored value,
// such as -1 or 4, leaves the choice to the device language, where all but English and simplified
// Chinese end at TC.json.
std::string AppHotUpdateDownloadHandler::ChooseLocalizationFileName() {
  static constexpr const char* kByPreference[] = {"EN.json", "CN.json", "EN.json", "EN.json"};
  if (!GlobalPrefersAdapter::Prefers_HasKey("locallanguage")) return "EN.json";
  int32_t value = GlobalPrefersAdapter::GetPrefers_Int("locallanguage");
  if (value >= 0 && value <= 3) return kByPreference[value];
  switch (Application::systemLanguage()) {
    case SystemLanguage::English: return "EN.json";
    case SystemLanguage::ChineseSimplified: return "CN.json";
    default: return "TC.json";
  }
}

void AppHotUpdateDownloadHandler::FatalPackageError() {
  // The package itself is broken: nothing the launcher can do but say so.
  PopoutHintForm::Instance()->ShowLiteral(kDialogPackageDamaged, "游戏安装包已损坏，请重新安装游戏。\nThe game package is damaged. Please reinstall the game.",
                                          "退出 / Quit", [] { GlobalSDKAdapter::QuitGame(); });
}

FrameTask AppHotUpdateDownloadHandler::TryCopyDataFromStreamingAssetsFolder_IE() {
  const std::string base = GetAllPlatformStreamingAssetsRequestPath();
  auto request = WebRequest::Get(base + "/" + GameEntry::HotUpdateConfgFileName);
  co_await request->SendWebRequest();
  if (request->isNetworkError() || request->isHttpError()) {
    Log::Error("[GameEntry]: 包体文件已损坏！(下载失败) ：" + request->error());
    FatalPackageError();
    co_return;
  }
  Result<CopyRead> readPackage = co_await OnWorker([&] { return ReadCopy(request->text()); });
  CopyRead package = readPackage ? std::move(*readPackage) : Unusable(readPackage.error());
  if (!package.ok) {
    Log::Error("[GameEntry]: 包体文件已损坏！(解析失败) : " + package.text);
    Log::Error("[GameEntry]: package copy refused: " + package.why);
    FatalPackageError();
    co_return;
  }
  streamingHotUpdateConfig = std::move(package.config);
  package = {};
  const auto& s = streamingHotUpdateConfig;
  Log::Info("[GameEntry]：读取到SteamingAssets底下的配置文件，GameVer:" + s.GameVer + ", " +
            Format("innerCode:{0}, ", s.GameVerInnerCode) +
            Format("shopVer:{0}, VersionAccumulate:{1}", s.ShopVer, s.VersionAccumulate));

  std::string why;
  std::string localizationName = ChooseLocalizationFileName();
  auto localization = WebRequest::Get(base + "/" + GameEntry::LoaclizationFileName + localizationName);
  co_await localization->SendWebRequest();
  HotLocalizationData data;
  bool loaded = !localization->isNetworkError() && !localization->isHttpError() &&
                ReadHotLocalizationData(localization->text(), data, &why);
  if (!loaded && localizationName != "EN.json") {
    Log::Warning("[GameEntry]: " + localizationName + " unusable, falling back to EN.json");
    localization = WebRequest::Get(base + "/" + GameEntry::LoaclizationFileName + "EN.json");
    co_await localization->SendWebRequest();
    loaded = !localization->isNetworkError() && !localization->isHttpError() &&
             ReadHotLocalizationData(localization->text(), data, &why);
  }
  if (loaded) PopoutHintForm::Instance()->InitLocalizaton(data);
  else Log::Error("[GameEntry]: launcher localisation missing: " + why);

  const std::string localPath = DataPath(GameEntry::HotUpdateConfgFileName);
  RemoveAtomicWriteLeftovers(localPath);
  hasLocalCopy_ = false;
  heldEtag_.clear();
  std::error_code ec;
  if (fs::exists(localPath, ec)) {
    const std::string etagPath = DataPath(kEtagFileName);
    Result<CopyRead> readLocal = co_await OnWorker([&] { return ReadCopy({}, localPath, etagPath); });
    CopyRead local = readLocal ? std::move(*readLocal) : Unusable(readLocal.error());
    if (!local.readError.empty()) Log::Error("cannot read " + localPath + ": " + local.readError);
    if (local.ok) {
      persistantHotUpdateConfig = std::move(local.config);
      hasLocalCopy_ = true;
      heldEtag_ = std::move(local.etag);
      const auto& p = persistantHotUpdateConfig;
      Log::Info("[GameEntry]：读取到PersistantPath底下的配置文件，Gamver:" + p.GameVer + "," +
                Format(" innerCode:{0}, shopVer:{1},", p.GameVerInnerCode, p.ShopVer) +
                Format(" VersionAccumulate:{0}", p.VersionAccumulate));
      if (s.ShopVer == p.ShopVer) {
        DownloadHotUpdateConfigLogic(false);
        co_return;
      }
    } else {
      Log::Error("[GameEntry]: PersistantPath下的配置文件损坏！: " + local.text);
      Log::Error("[GameEntry]: local copy refused: " + local.why);
    }
  }
  CopyFilesToPersistantPath();
}

void AppHotUpdateDownloadHandler::CopyFilesToPersistantPath() {
  HotUpdateForm::Instance()->SetHint("SYSTEM_575", true);
  Log::Info("[GameEntry]：尝试删除旧资源...");
  TryDeleteAllOldAssetsByConfig(hasLocalCopy_ ? &persistantHotUpdateConfig : &streamingHotUpdateConfig);
  persistantHotUpdateConfig = streamingHotUpdateConfig;
  hasLocalCopy_ = true;
  // The validator belongs to the copy being replaced: it goes first, so that a kill between the
  // two never leaves it beside a copy that no server answer gave.
  heldEtag_.clear();
  const std::string path = DataPath(GameEntry::HotUpdateConfgFileName);
  if (std::string err = RemoveEtagFile(); !err.empty()) {
    // The old copy stays with its validator; this run goes on with the package copy in memory.
    Log::Error(err);
  } else if (auto written = WriteFileAtomically(path, persistantHotUpdateConfig.ToIndentedJson()); !written) {
    Log::Error("cannot write " + path + ": " + written.error().text);
  }
  Log::Info(Format("[GameEntry]: HotUpdateConfig拷贝完成！ shopver : {0}", persistantHotUpdateConfig.ShopVer));
  DownloadHotUpdateConfigLogic(false);
}

std::string AppHotUpdateDownloadHandler::RemoveEtagFile() {
  const std::string path = DataPath(kEtagFileName);
  std::error_code ec;
  fs::remove(path, ec);
  return ec ? "cannot delete " + path + ": " + ec.message() : std::string();
}

// Removes just the folders the list names; others in the data folder stay. A null list deletes
// nothing.
void AppHotUpdateDownloadHandler::TryDeleteAllOldAssetsByConfig(const HotUpdateConfig* config) {
  if (!config) return;
  for (const auto& entry : config->AllNormalAssets) TryDeleteOldAsset(entry.AssetName);
}

void AppHotUpdateDownloadHandler::TryDeleteOldAsset(const std::string& folderName) {
  if (!IsSingleFolderName(folderName)) return;  // never reaches outside the data folder
  const std::string dir = DataPath(folderName);
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  if (fs::is_directory(status)) Log::Info("存在旧资源文件夹" + folderName + "，删除其下的所有旧资源文件！");
  // Folders unpacked from archives hold subfolders too; an update must not leave stale ones. A
  // link in the folder's place goes itself, whatever it points to.
  if (fs::is_directory(status) || fs::is_symlink(status)) DeleteDataFolder(dir);
}

}  // namespace Framework::Inner
