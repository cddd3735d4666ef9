#pragma once
// ferry-pack: what a game team runs to publish a content update.
//
// Input is a content folder with one subfolder per asset folder (NormalAsset, HotUpdateDlls, ...).
// Output is a release folder as the content servers (and tools/devserver) serve it:
//   HotUpdateConfig.json       the server copy, compact, as the hot-patch API hands it out
//   <FolderName>               one password-protected zip per asset folder, entries relative to it
// and, when asked, an app-package-like zip whose "assets/" hold the package copy of the
// configuration, HttpDNSConfig.json, the launcher's localisation files and chosen asset folders.
//
// Versions come from the options, else from a previous release's configuration. An asset folder's
// AssetVer moves on only when the list of its files, digests and sizes differs from the previous
// release's; an unchanged release keeps every version. Files are read once to pack and once to
// hash; nothing in the content folder is modified. All of it runs on the calling thread.
//
// What players already hold is never put at risk: asset folders that were not named (--asset) are
// carried over from the previous release as they were, an archive name never gets other bytes
// than it had (a taken name moves the folder on to the next free version), and a folder that
// already holds files is only written into when the previous release lives there or the caller
// insists (force).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/launch/hot_update_config.h"

namespace ferry::tools {

struct PackOptions {
  std::filesystem::path contentDir;
  std::filesystem::path outputDir;
  // Asset folders to pack, by name; empty packs every subfolder of contentDir (sorted by name).
  // With a previous release, the folders it lists that are not named here are carried over.
  std::vector<std::string> assets;
  std::string password;  // zip password of the asset archives; never logged

  // A previous release's HotUpdateConfig.json: versions, address templates and digests to compare.
  std::optional<std::filesystem::path> previousConfig;
  std::optional<std::string> gameVer;
  std::optional<int32_t> gameVerInnerCode, shopVer, versionAccumulate, hotUpdateVersion;
  // Address templates, "{0}" standing for FolderName. Given ones apply to every folder; otherwise
  // each folder keeps its previous templates, and a new folder takes those of the first previous one.
  std::optional<std::string> downloadUrl, downloadUrlBackup, downloadUrlOversea, downloadUrlBackupOversea;
  std::string firstAssetVer = "1";  // AssetVer of a folder the previous release did not have
  // Write into an output folder that holds files although previousConfig does not live there.
  bool force = false;
  // Set (from a signal handler, say) to stop at the next file; Pack then fails with kInterrupted
  // and leaves no scratch files behind.
  const std::atomic<bool>* cancel = nullptr;

  // Ed25519 private key (PEM text). When set, every code file of "HotUpdateDlls" gets a detached
  // "<name>.sig" next to it in the archive and in the package.
  std::string signKeyPem;
  // Pack "HotUpdateDlls" without a key although the previous release signed it. Launchers that
  // check signatures refuse such code, so this is never done unasked.
  bool allowUnsigned = false;

  // App-package-like zip; empty: none. It needs httpDnsConfig and localizationDir.
  std::filesystem::path packagePath;
  std::vector<std::string> packageAssets;  // folders shipped unzipped in the package
  std::filesystem::path httpDnsConfig;
  std::filesystem::path localizationDir;  // its *.json files go to "assets/Localization/"
};

// Told how far packing got. Runs on the calling thread.
class PackProgress {
 public:
  virtual ~PackProgress() = default;
  virtual void Begin(int64_t totalBytes) { (void)totalBytes; }
  // Before the index-th of count asset folders (0-based).
  virtual void BeginAsset(const std::string& assetName, int index, int count) {
    (void)assetName, (void)index, (void)count;
  }
  // After each file of an asset folder was packed.
  virtual void Advance(const std::string& assetName, const std::string& fileName, int64_t bytes) {
    (void)assetName, (void)fileName, (void)bytes;
  }
  virtual void Note(const std::string& line) { (void)line; }
  virtual void End() {}
};

struct PackResult {
  Framework::Inner::HotUpdateConfig serverConfig;
  std::optional<Framework::Inner::HotUpdateConfig> packageConfig;
  std::vector<std::string> changedAssets;  // new or changed folders, in config order
  std::vector<std::string> newAssets;      // of those, the ones the previous release did not have
  std::vector<std::string> carriedAssets;  // not named, taken over from the previous release
  std::vector<std::string> removedAssets;  // in the previous release, gone now
};

// The error text of a run stopped through PackOptions::cancel.
inline constexpr const char* kInterrupted = "interrupted";

// Writes the release. On failure returns nullopt with a one-line reason in error; archives already
// written stay (under names no release used), the configuration is written only after every archive.
// usageMistake, when given, tells whether the options themselves were the fault (nothing written).
std::optional<PackResult> Pack(const PackOptions& options, PackProgress* progress, std::string* error,
                               bool* usageMistake = nullptr);

// A name that names exactly one folder below another: not empty, not "." or "..", no "/" or "\",
// no control characters.
bool IsSingleFolderName(std::string_view name);

// The version after AssetVer text: its last run of digits counts up keeping at least its width
// ("9" -> "10", "009" -> "010", "1.2" -> "1.3"); text without digits gets "1" appended.
std::string NextAssetVer(std::string_view version);

// The archive name of one asset folder version: AssetName + "_" + AssetVer + ".zip".
std::string ArchiveNameOf(std::string_view assetName, std::string_view assetVer);

// Reads a release's HotUpdateConfig.json. A damaged one is named with where it breaks: the line
// and column of a JSON fault, or the member that does not fit.
bool ReadReleaseConfig(const std::filesystem::path& file, Framework::Inner::HotUpdateConfig& out, std::string* error);

// A file's bytes; error names the file and the system's reason.
std::optional<std::string> ReadTextFile(const std::filesystem::path& file, std::string* error);

// The zip password from a deployment-settings file (its "zipPassword" string) or from a password
// file (its first line). Error texts never quote the file's content.
std::optional<std::string> ReadPasswordFromSettings(const std::filesystem::path& file, std::string* error);
std::optional<std::string> ReadPasswordFile(const std::filesystem::path& file, std::string* error);

}  // namespace ferry::tools
