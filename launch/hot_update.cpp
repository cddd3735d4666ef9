/*
 * Brings the game's code from files into the code runtime, all or nothing. Init stores the
 * callbacks and starts Init_IE, which fetches one file at a time, from the data folder or else the
 * package, passes it through CheckCode and keeps its bytes in memory. Only when every file has
 * passed does it await the gate's accepted task and load the supplementary libraries, then the
 * game's assembly. A failed fetch or a refusal ends the run before anything is loaded. The gate
 * serves one run and is emptied as it is used; the back-off and the installed configuration last
 * from run to run.
 */
#include "ferry/launch/hot_update.h"

#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "ferry/launch/launch_paths.h"
#include "ferry/net/download.h"
#include "ferry/platform/application.h"
#include "ferry/platform/code_module.h"
#include "ferry/platform/code_signature.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"
#include "ferry/platform/web_request.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

constexpr const char* kCodeFolder = "HotUpdateDlls";
constexpr const char* kGameAssembly = "HotUpdate.dll";

// Lower-case hex, high half of each byte first, so 0x3F gives "3f". The comparison in CheckCode is
// exact: a listed MD5 in capitals would not match. Empty when the digest cannot be computed.
std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Must build its prefix just as GetWebRequestPath builds a local address; if the two drift apart,
// files from the data folder skip the MD5 check.
bool IsDataFolderUrl(const std::string& url) { return url.rfind("file:///" + DataPath(kCodeFolder), 0) == 0; }

}  // namespace

const std::vector<std::string>& HotUpdate::AOTMetaAssemblyNames() {
  static const std::vector<std::string> names = [] {
    // A list in the settings replaces the built-in one as a whole; the two are not merged. The
    // choice is made at the first call and kept for the life of the process.
    if (!Settings().aotMetaAssemblyNames.empty()) return Settings().aotMetaAssemblyNames;
    return std::vector<std::string>{"Ferry.Core.dll",  "Ferry.System.dll",     "Ferry.System.Core.dll",
                                    "Ferry.Tween.dll", "Ferry.Json.dll",       "Ferry.ScreenShot.dll",
                                    "Ferry.Protobuf.dll", "Ferry.Particles.dll"};
  }();
  return names;
}

std::string HotUpdate::GetAllPlatformStreamingAssetsRequestPath() { return PackageAssetsAddress(); }

std::string HotUpdate::GetWebRequestPath(const std::string& assetName) {
  fs::path local = fs::path(DataPath(kCodeFolder)) / assetName;
  std::error_code ec;
  // With an error code the test does not throw; a path that cannot be examined counts as absent
  // and the package's file is used.
  if (fs::exists(local, ec)) return "file:///" + local.string();
  return GetAllPlatformStreamingAssetsRequestPath() + "/" + kCodeFolder + "/" + assetName;
}

void HotUpdate::Init(bool isOverwrite, std::function<void()> action, CodeGate gate) {
  // After a completed load, a call that does not overwrite is dropped whole: neither its action
  // nor its gate is stored or called.
  if (isInit_ && !isOverwrite) return;
  initCompleteAction = std::move(action);
  gate_ = std::move(gate);
  StartCoroutine(Init_IE());
}

FrameTask HotUpdate::CheckCode(const std::string& name, const std::string& url, const std::vector<uint8_t>& bytes,
                               std::string& refusal) {
  refusal.clear();
  if (IsDataFolderUrl(url)) {
    // Read at most once successfully and then kept for the files that follow. If reading fails,
    // the next file tries again, and this one is refused below as not listed.
    if (!installedConfig_) {
      std::string text;
      HotUpdateConfig cfg;
      if (ReadWholeFile(DataPath("HotUpdateConfig.json"), text) && HotUpdateConfig::Read(text, cfg))
        installedConfig_ = std::move(cfg);
    }
    const AssetHotUpdateData* folder = installedConfig_ ? installedConfig_->GetAssetHotUpdateData(kCodeFolder) : nullptr;
    // The loop does not stop at a match, so of several records with the same name the last one
    // counts.
    const File2MD5Code* listed = nullptr;
    if (folder)
      for (const auto& f : folder->MD5Codes)
        if (f.fileName == name) listed = &f;
    if (!listed) {
      refusal = name + " is not listed by the installed configuration";
      co_return;
    }
    if (Md5Hex(bytes) != listed->md5Code) {
      refusal = name + " does not match its MD5 in the installed configuration";
      co_return;
    }
  }
  const std::string key = Settings().codeSigningPublicKey;
  // The signature applies to package files too, unlike the MD5 check; without a key this step is
  // skipped.
  if (key.empty()) co_return;
  auto sig = WebRequest::Get(url + ".sig");
  co_await sig->SendWebRequest();
  if (sig->isNetworkError() || sig->isHttpError()) {
    refusal = name + " has no signature: " + sig->error();
    co_return;
  }
  std::string why;
  if (!VerifyEd25519(key, bytes, sig->data(), &why)) refusal = name + " has no valid signature: " + why;
}

FrameTask HotUpdate::Init_IE() {
  // Only failed fetches count here; a refused file leaves the back-off as it was.
  if (fetchBackoff_.failures() > 0) {
    FrameTask waiting = fetchBackoff_.Wait();
    co_await waiting;
  }
  // The game's assembly is fetched first but loaded last, after the supplementary libraries.
  std::vector<std::string> names{kGameAssembly};
  for (const auto& n : AOTMetaAssemblyNames()) names.push_back(n);
  std::map<std::string, std::vector<uint8_t>> bytes;
  std::string failure;
  for (const auto& name : names) {
    // Shared with the callbacks, so that each of these outlives whichever side finishes first.
    auto over = std::make_shared<bool>(false);
    auto failedHere = std::make_shared<std::string>();
    auto data = std::make_shared<std::vector<uint8_t>>();
    const std::string url = GetWebRequestPath(name);
    Download::Instance()->DownloadFile(
        url,
        [over, data, name](const std::shared_ptr<WebRequest>& request) {
          *over = true;
          *data = request->data();
          Log::Info("[HotUpdate]：下载" + name + "数据完成！");
        },
        [over, failedHere, name](const std::shared_ptr<WebRequest>& request) {
          *over = true;
          *failedHere = name + ": " + (request->error().empty() ? std::string("cannot be read") : request->error());
          Log::Error("[HotUpdate]：下载" + name + "数据失败！err : " + request->error());
        });
    // Looked at when the frame's tasks have run, the fetch's among them, so the next file is
    // asked for in the frame that brought this one.
    while (!*over) co_await WaitForEndOfFrame();
    if (!failedHere->empty()) {
      failure = std::move(*failedHere);
      break;
    }
    std::string refusal;
    FrameTask checking = CheckCode(name, url, *data, refusal);
    co_await checking;
    if (!refusal.empty()) {
      Log::Error("[HotUpdate]: refused to load code: " + refusal);
      // The gate is emptied before the callback runs, so a callback that calls Init again can set
      // a new one without losing it.
      if (auto refused = std::exchange(gate_, {}).refused) refused(refusal);
      co_return;
    }
    bytes[name] = std::move(*data);
  }
  // Files already fetched are dropped with this task; the next Init fetches them all again.
  if (!failure.empty()) {
    Log::Error("[HotUpdate]：下载热更新dll的时候出现网络问题，切换网络之后重试！");
    fetchBackoff_.Failed();
    // Without this the launcher would sit on its last hint for ever.
    if (auto failed = std::exchange(gate_, {}).failed) failed(failure);
    co_return;
  }
  fetchBackoff_.Succeeded();
  // Taken out first because the next line empties the gate, while loading the game's assembly can
  // still fail.
  auto failed = std::exchange(gate_.failed, {});
  if (auto accepted = std::exchange(gate_, {}).accepted) {
    FrameTask installing = accepted();
    co_await installing;
  }
  for (const auto& name : AOTMetaAssemblyNames())
    CodeRuntime::LoadMetadataForAOTAssembly(bytes[name], name, CodeRuntime::kHomologousImageModeSuperSet);
  // An empty result means success. On an error isInit_ stays false and the completion action is
  // not called, so a plain Init can try again.
  if (std::string err = CodeRuntime::LoadAssembly(bytes[kGameAssembly], kGameAssembly); !err.empty()) {
    Log::Error("[HotUpdate]: " + err);
    if (failed) failed(std::string(kGameAssembly) + ": " + err);
    co_return;
  }
  isInit_ = true;
  Log::Info("[HotUpdate]: 初始化热更新结束！");
  if (initCompleteAction) initCompleteAction();
}

}  // namespace Framework::Inner
