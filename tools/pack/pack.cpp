#include "tools/pack/pack.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "net/md5.h"
#include "net/zip.h"
#include "platform/atomic_file.h"
#include "platform/code_signature.h"
#include "platform/json.h"
#include "platform/log.h"

namespace ferry::tools {
namespace {

namespace fs = std::filesystem;
using Framework::Inner::AssetHotUpdateData;
using Framework::Inner::File2MD5Code;
using Framework::Inner::HotUpdateConfig;
using Framework::Inner::IZipCallback;
using Framework::Inner::MD5;
using Framework::Inner::Zip;
using Framework::Inner::ZipEntry;
using platform::LogCapture;
using platform::LogLevel;

constexpr const char* kConfigName = "HotUpdateConfig.json";
constexpr const char* kCodeFolder = "HotUpdateDlls";

bool IsMeta(const fs::path& p) { return p.filename().string().ends_with(".meta"); }
bool IsSignature(const fs::path& p) { return p.filename().string().ends_with(".sig"); }

std::optional<std::string> ReadText(const fs::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  return ss.str();
}

// A scratch folder inside the output folder, so finished archives are renamed, not copied, into
// place; removed with its content when it goes.
class ScratchDir {
 public:
  bool Create(const fs::path& parent, std::string* error) {
    std::string pattern = (parent / ".ferry-pack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      *error = "cannot write to the output folder " + parent.string() + ": " + std::strerror(errno);
      return false;
    }
    path_ = pattern;
    return true;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The first error line the zip code logged while this lives, for a one-line failure message; the
// warnings go to the progress as notes.
class ZipLog {
 public:
  explicit ZipLog(PackProgress* progress) : progress_(progress) {}
  ~ZipLog() { Flush(); }
  void Flush() {
    for (const auto& line : capture_.Lines()) {
      if (line.level == LogLevel::Warning && progress_) progress_->Note("warning: " + line.text);
      if (line.level == LogLevel::Error && firstError_.empty()) firstError_ = line.text;
    }
    capture_.Clear();
  }
  std::string FirstError() {
    Flush();
    return firstError_.empty() ? "the zip writer failed" : firstError_;
  }

 private:
  PackProgress* progress_;
  LogCapture capture_;
  std::string firstError_;
};

// Collects the files that went into an archive, relative to the asset folder.
class Collector : public IZipCallback {
 public:
  Collector(std::string assetName, PackProgress* progress) : assetName_(std::move(assetName)), progress_(progress) {}
  bool PreZip(const ZipEntry&) override { return true; }
  void PostZip(const ZipEntry& entry) override {
    if (entry.IsDirectory) return;
    files.push_back(entry.Name);
    if (progress_) progress_->Advance(assetName_, entry.Name, entry.Size);
  }
  void FinishAllZip(bool r) override { result = r; }

  std::vector<std::string> files;
  bool result = false;

 private:
  std::string assetName_;
  PackProgress* progress_;
};

int64_t BytesToPack(const fs::path& folder) {
  int64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && !IsMeta(it->path())) total += static_cast<int64_t>(it->file_size(ec));
  }
  return total;
}

// Copies the code folder to scratch and puts a signature next to every code file.
std::optional<fs::path> SignedCopy(const fs::path& source, const fs::path& scratch, const std::string& keyPem,
                                   PackProgress* progress, std::string* error) {
  const fs::path copy = scratch / "signed" / kCodeFolder;
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (!ec) fs::copy(source, copy, fs::copy_options::recursive, ec);
  if (ec) {
    *error = "cannot copy " + source.string() + ": " + ec.message();
    return std::nullopt;
  }
  std::vector<fs::path> code;
  for (const auto& item : fs::recursive_directory_iterator(copy)) {
    if (item.is_regular_file() && !IsMeta(item.path()) && !IsSignature(item.path())) code.push_back(item.path());
  }
  for (const auto& file : code) {
    auto bytes = ReadText(file, error);
    if (!bytes) return std::nullopt;
    std::string why;
    const auto sig = platform::SignEd25519(
        keyPem, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &why);
    if (sig.empty()) {
      *error = "cannot sign " + file.filename().string() + ": " + why;
      return std::nullopt;
    }
    const fs::path sigFile = file.string() + ".sig";
    const std::string failed =
        platform::WriteFileAtomically(sigFile, std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size()));
    if (!failed.empty()) {
      *error = failed;
      return std::nullopt;
    }
    if (progress) progress->Note("signed " + std::string(kCodeFolder) + "/" + fs::relative(file, copy).generic_string());
  }
  return copy;
}

// The top level of an asset folder: files first, then folders, each sorted, ".meta" left out.
std::vector<std::string> TopLevel(const fs::path& folder, PackProgress* progress) {
  std::vector<fs::path> files, folders;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_directory()) {
      folders.push_back(item.path());
    } else if (IsMeta(item.path())) {
      if (progress) progress->Note("warning: " + item.path().string() + " not to zip");
    } else {
      files.push_back(item.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> out;
  for (const auto& p : files) out.push_back(p.string());
  for (const auto& p : folders) out.push_back(p.string());
  return out;
}

std::vector<File2MD5Code> Sorted(std::vector<File2MD5Code> codes) {
  std::sort(codes.begin(), codes.end(),
            [](const File2MD5Code& a, const File2MD5Code& b) { return a.fileName < b.fileName; });
  return codes;
}

struct Templates {
  std::string main, backup, oversea, backupOversea;
};

bool ParseInt(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool CheckedJson(const fs::path& file, std::string* error) {
  auto text = ReadText(file, error);
  if (!text) return false;
  if (!platform::ParseJson(*text)) {
    *error = file.string() + " is not valid JSON";
    return false;
  }
  return true;
}

// Builds the package tree in scratch and zips it (no password: the app store's package is not
// encrypted either).
bool WritePackage(const PackOptions& o, const HotUpdateConfig& packageConfig,
                  const std::map<std::string, fs::path>& sources, const fs::path& scratch, PackProgress* progress,
                  std::string* error) {
  const fs::path assets = scratch / "package" / "assets";
  std::error_code ec;
  fs::create_directories(assets / "Localization", ec);
  if (ec) {
    *error = "cannot prepare the package: " + ec.message();
    return false;
  }
  if (auto failed = platform::WriteFileAtomically(assets / kConfigName, packageConfig.ToIndentedJson());
      !failed.empty()) {
    *error = failed;
    return false;
  }
  fs::copy_file(o.httpDnsConfig, assets / "HttpDNSConfig.json", ec);
  for (const auto& item : fs::directory_iterator(o.localizationDir)) {
    if (ec) break;
    if (item.is_regular_file() && item.path().extension() == ".json") {
      fs::copy_file(item.path(), assets / "Localization" / item.path().filename(), ec);
    }
  }
  for (const auto& name : o.packageAssets) {
    if (ec) break;
    fs::copy(sources.at(name), assets / name, fs::copy_options::recursive, ec);
  }
  if (ec) {
    *error = "cannot prepare the package: " + ec.message();
    return false;
  }
  const fs::path partial = o.packagePath.string() + ".partial";
  ZipLog zipLog(progress);
  Collector cb("package", nullptr);
  Zip::Compress({assets.string()}, partial.string(), &cb, "");
  if (!cb.result) {
    fs::remove(partial, ec);
    *error = "cannot write the package " + o.packagePath.string() + ": " + zipLog.FirstError();
    return false;
  }
  fs::rename(partial, o.packagePath, ec);
  if (ec) {
    *error = "cannot write the package " + o.packagePath.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool IsSingleFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

std::string NextAssetVer(std::string_view version) {
  size_t end = version.size();
  while (end > 0 && !(version[end - 1] >= '0' && version[end - 1] <= '9')) --end;
  if (end == 0) return std::string(version) + "1";
  size_t begin = end;
  while (begin > 0 && version[begin - 1] >= '0' && version[begin - 1] <= '9') --begin;
  std::string digits(version.substr(begin, end - begin));
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      break;
    }
  }
  if (i < 0) digits.insert(digits.begin(), '1');
  return std::string(version.substr(0, begin)) + digits + std::string(version.substr(end));
}

std::string ArchiveNameOf(std::string_view assetName, std::string_view assetVer) {
  return std::string(assetName) + "_" + std::string(assetVer) + ".zip";
}

std::optional<std::string> ReadPasswordFromSettings(const fs::path& file, std::string* error) {
  auto text = ReadText(file, error);
  if (!text) return std::nullopt;
  // The parser's own message would quote the text around the fault.
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    if (error) *error = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  auto it = json->find("zipPassword");
  if (it == json->end() || !it->is_string() || it->get<std::string>().empty()) {
    if (error) *error = file.string() + " has no \"zipPassword\" text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<std::string> ReadPasswordFile(const fs::path& file, std::string* error) {
  auto text = ReadText(file, error);
  if (!text) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    if (error) *error = file.string() + " holds no password on its first line";
    return std::nullopt;
  }
  return line;
}

std::optional<PackResult> Pack(const PackOptions& o, PackProgress* progress, std::string* error) {
  std::string scratchError;
  auto fail = [&](std::string why) -> std::optional<PackResult> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::error_code ec;

  if (o.contentDir.empty() || !fs::is_directory(o.contentDir, ec)) {
    return fail("no content folder at " + o.contentDir.string());
  }
  if (o.outputDir.empty()) return fail("no output folder given");
  if (o.password.empty()) return fail("no zip password given");

  std::vector<std::string> names = o.assets;
  if (names.empty()) {
    for (const auto& item : fs::directory_iterator(o.contentDir)) {
      if (item.is_directory()) names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) return fail("the content folder " + o.contentDir.string() + " has no asset folders");
  }
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (!IsSingleFolderName(name)) return fail("asset name \"" + name + "\" is not a single folder name");
    if (!seen.insert(name).second) return fail("asset \"" + name + "\" is named twice");
    if (!fs::is_directory(o.contentDir / name, ec)) {
      return fail("no asset folder " + (o.contentDir / name).string());
    }
  }
  for (const auto& name : o.packageAssets) {
    if (!seen.count(name)) return fail("package asset \"" + name + "\" is not one of the packed asset folders");
  }
  if (!o.packagePath.empty()) {
    if (!fs::is_regular_file(o.httpDnsConfig, ec)) {
      return fail("the package needs HttpDNSConfig.json: no file at " + o.httpDnsConfig.string());
    }
    if (!fs::is_directory(o.localizationDir, ec)) {
      return fail("the package needs the localisation files: no folder at " + o.localizationDir.string());
    }
    std::string why;
    if (!CheckedJson(o.httpDnsConfig, &why)) return fail(why);
    for (const auto& item : fs::directory_iterator(o.localizationDir)) {
      if (item.path().extension() == ".json" && !CheckedJson(item.path(), &why)) return fail(why);
    }
  } else if (!o.packageAssets.empty()) {
    return fail("package assets were chosen but no package file");
  }
  if (!o.signKeyPem.empty()) {
    std::string why;
    if (platform::SignEd25519(o.signKeyPem, {}, &why).empty()) return fail("unusable signing key: " + why);
  }

  HotUpdateConfig previous;
  const bool hasPrevious = o.previousConfig.has_value();
  if (hasPrevious) {
    std::string why;
    auto text = ReadText(*o.previousConfig, &why);
    if (!text) return fail("cannot read the previous configuration: " + why);
    if (!HotUpdateConfig::Read(*text, previous, &why)) {
      return fail("the previous configuration " + o.previousConfig->string() + " is damaged: " + why);
    }
  }

  // Address templates, decided before any work so a missing one fails fast.
  std::map<std::string, Templates> templates;
  const AssetHotUpdateData* firstPrevious = previous.AllNormalAssets.empty() ? nullptr : &previous.AllNormalAssets[0];
  for (const auto& name : names) {
    const AssetHotUpdateData* prev = previous.GetAssetHotUpdateData(name);
    if (!prev) prev = firstPrevious;
    Templates t;
    if (prev) t = {prev->DownloadUrl, prev->DownloadUrl_Backup, prev->DownloadUrl_Oversea, prev->DownloadUrl_Backup_Oversea};
    if (o.downloadUrl) t.main = *o.downloadUrl;
    if (o.downloadUrlBackup) t.backup = *o.downloadUrlBackup;
    if (o.downloadUrlOversea) t.oversea = *o.downloadUrlOversea;
    if (o.downloadUrlBackupOversea) t.backupOversea = *o.downloadUrlBackupOversea;
    if (t.main.empty()) return fail("no download address for " + name + ": give --download-url");
    if (t.backup.empty()) t.backup = t.main;
    templates[name] = t;
  }
  if (progress) {
    std::set<std::string> withoutName;
    for (const auto& [name, t] : templates) {
      for (const std::string* url : {&t.main, &t.backup}) {
        if (url->find("{0}") == std::string::npos) withoutName.insert(*url);
      }
    }
    // Legal, but then every folder would be fetched from the same address.
    for (const auto& url : withoutName) progress->Note("warning: the address " + url + " has no {0}");
  }

  fs::create_directories(o.outputDir, ec);
  if (ec || !fs::is_directory(o.outputDir)) {
    return fail("cannot create the output folder " + o.outputDir.string() + ": " + ec.message());
  }
  ScratchDir scratch;
  if (!scratch.Create(o.outputDir, &scratchError)) return fail(scratchError);
  if (!o.packagePath.empty()) {
    const fs::path probe = o.packagePath.string() + ".partial";
    std::ofstream test(probe, std::ios::binary);
    if (!test) return fail("cannot write the package " + o.packagePath.string() + ": " + std::strerror(errno));
    test.close();
    fs::remove(probe, ec);
  }

  int64_t total = 0;
  for (const auto& name : names) total += BytesToPack(o.contentDir / name);
  if (progress) progress->Begin(total);

  PackResult result;
  std::map<std::string, AssetHotUpdateData> entries;
  std::map<std::string, fs::path> sources;
  for (const auto& name : names) {
    if (progress) progress->BeginAsset(name, static_cast<int>(sources.size()), static_cast<int>(names.size()));
    fs::path source = o.contentDir / name;
    if (name == kCodeFolder) {
      if (o.signKeyPem.empty()) {
        if (progress) progress->Note("warning: " + std::string(kCodeFolder) + " is packed without signatures");
      } else {
        std::string why;
        auto signedCopy = SignedCopy(source, scratch.path(), o.signKeyPem, progress, &why);
        if (!signedCopy) return fail(why);
        source = *signedCopy;
      }
    }
    sources[name] = source;

    const std::vector<std::string> top = TopLevel(source, progress);
    if (top.empty()) return fail("the asset folder " + name + " has nothing to pack");
    const fs::path partial = scratch.path() / (name + ".zip");
    Collector cb(name, progress);
    {
      ZipLog zipLog(progress);
      Zip::Compress(top, partial.string(), &cb, o.password);
      if (!cb.result) return fail("cannot pack " + name + ": " + zipLog.FirstError());
    }

    std::vector<File2MD5Code> codes;
    for (const auto& file : cb.files) {
      std::string why;
      auto md5 = MD5::TryGetMD5HashFromFile((source / file).string(), &why);
      if (!md5) return fail("cannot hash " + name + "/" + file + ": " + why);
      File2MD5Code code(file, *md5);
      code.fileSize = static_cast<int64_t>(fs::file_size(source / file, ec));
      codes.push_back(std::move(code));
    }
    codes = Sorted(std::move(codes));

    const AssetHotUpdateData* prev = previous.GetAssetHotUpdateData(name);
    AssetHotUpdateData entry;
    if (prev) entry = *prev;
    entry.AssetName = name;
    const bool changed = !prev || Sorted(prev->MD5Codes) != codes;
    if (changed) {
      entry.AssetVer = prev ? NextAssetVer(prev->AssetVer) : o.firstAssetVer;
      result.changedAssets.push_back(name);
    }
    entry.FolderName = ArchiveNameOf(name, entry.AssetVer);
    const Templates& t = templates[name];
    entry.DownloadUrl = t.main;
    entry.DownloadUrl_Backup = t.backup;
    entry.DownloadUrl_Oversea = t.oversea;
    entry.DownloadUrl_Backup_Oversea = t.backupOversea;
    entry.MD5Codes = std::move(codes);
    entry.AssetSize = static_cast<int64_t>(fs::file_size(partial, ec));

    fs::rename(partial, o.outputDir / entry.FolderName, ec);
    if (ec) return fail("cannot write " + (o.outputDir / entry.FolderName).string() + ": " + ec.message());
    entries[name] = std::move(entry);
  }

  // Previous order first, new folders after it in the order they were packed.
  HotUpdateConfig& config = result.serverConfig;
  for (const auto& prev : previous.AllNormalAssets) {
    if (auto it = entries.find(prev.AssetName); it != entries.end()) {
      config.AllNormalAssets.push_back(std::move(it->second));
      entries.erase(it);
    } else {
      result.removedAssets.push_back(prev.AssetName);
    }
  }
  for (const auto& name : names) {
    if (auto it = entries.find(name); it != entries.end()) config.AllNormalAssets.push_back(std::move(it->second));
  }
  std::vector<std::string> changedInOrder;
  for (const auto& a : config.AllNormalAssets) {
    if (std::find(result.changedAssets.begin(), result.changedAssets.end(), a.AssetName) != result.changedAssets.end()) {
      changedInOrder.push_back(a.AssetName);
    }
  }
  result.changedAssets = std::move(changedInOrder);

  const bool anyChange = !result.changedAssets.empty() || !result.removedAssets.empty();
  config.GameVer = o.gameVer.value_or(previous.GameVer);
  config.GameVerInnerCode = o.gameVerInnerCode.value_or(previous.GameVerInnerCode);
  config.ShopVer = o.shopVer.value_or(previous.ShopVer);
  config.WxTextureCDN = previous.WxTextureCDN;
  config.uploadFileType = previous.uploadFileType;
  // The update counters move with the content, like AssetVer.
  const int32_t step = hasPrevious && anyChange ? 1 : 0;
  config.VersionAccumulate = o.versionAccumulate.value_or(hasPrevious ? previous.VersionAccumulate + step : 1);
  config.HotUpdateVersion = o.hotUpdateVersion.value_or(hasPrevious ? previous.HotUpdateVersion + step : 1);

  if (auto failed = platform::WriteFileAtomically(o.outputDir / kConfigName, config.ToCompactJson()); !failed.empty()) {
    return fail(failed);
  }

  if (!o.packagePath.empty()) {
    HotUpdateConfig packageConfig = config;
    std::erase_if(packageConfig.AllNormalAssets, [&](const AssetHotUpdateData& a) {
      return std::find(o.packageAssets.begin(), o.packageAssets.end(), a.AssetName) == o.packageAssets.end();
    });
    std::string why;
    if (!WritePackage(o, packageConfig, sources, scratch.path(), progress, &why)) return fail(why);
    result.packageConfig = std::move(packageConfig);
  }
  if (progress) progress->End();
  return result;
}

const char* const kUsage =
    "usage: ferry-pack --content DIR --out DIR (--settings FILE | --password-file FILE) [options]\n"
    "Packs one password-protected zip per asset folder of DIR and writes the server copy of\n"
    "HotUpdateConfig.json next to them (the release folder that ferry-devserver serves).\n"
    "\n"
    "  --content DIR              content folder: one subfolder per asset folder\n"
    "  --out DIR                  release folder to write (created when missing)\n"
    "  --asset NAME               pack only this asset folder (repeatable; default: all)\n"
    "  --settings FILE            deployment settings; the zip password is its \"zipPassword\"\n"
    "  --password-file FILE       the zip password on the first line of FILE\n"
    "  --previous FILE            a previous release's HotUpdateConfig.json: versions, addresses\n"
    "                             and digests; only changed folders get a new AssetVer\n"
    "  --download-url T           address template of the main server, {0} = FolderName\n"
    "  --download-url-backup T    same for the backup server (default: the main one)\n"
    "  --download-url-oversea T, --download-url-backup-oversea T   carried along\n"
    "  --game-ver TEXT, --game-ver-code N, --shop-ver N, --version-accumulate N,\n"
    "  --hot-update-version N     versions (default: the previous release's; the last two count\n"
    "                             up by one when any folder changed)\n"
    "  --first-asset-ver V        AssetVer of a folder new in this release (default 1)\n"
    "  --sign-key FILE            Ed25519 private key (PEM): sign every HotUpdateDlls code file\n"
    "  --package FILE             also write an app-package-like zip (entries under assets/)\n"
    "  --package-asset NAME       asset folder shipped unzipped in the package (repeatable)\n"
    "  --httpdns FILE             HttpDNSConfig.json for the package\n"
    "  --localization DIR         folder of EN.json, CN.json, TC.json for the package\n"
    "  --quiet                    print only errors\n"
    "  --help                     this text\n";

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
  CommandLine cl;
  PackOptions& o = cl.options;
  std::string why;
  auto fail = [&](std::string text) -> std::optional<CommandLine> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::optional<std::string> settingsFile, passwordFile, keyFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto number = [&](std::optional<int32_t>& out) -> bool {
      auto v = value();
      int32_t n = 0;
      if (!v || !ParseInt(*v, n)) return false;
      out = n;
      return true;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      cl.help = true;
      return cl;
    } else if (a == "--quiet") {
      cl.quiet = true;
    } else if (a == "--game-ver-code") {
      ok = number(o.gameVerInnerCode);
    } else if (a == "--shop-ver") {
      ok = number(o.shopVer);
    } else if (a == "--version-accumulate") {
      ok = number(o.versionAccumulate);
    } else if (a == "--hot-update-version") {
      ok = number(o.hotUpdateVersion);
    } else {
      static const std::set<std::string> kValued = {
          "--content", "--out", "--asset", "--settings", "--password-file", "--previous", "--download-url",
          "--download-url-backup", "--download-url-oversea", "--download-url-backup-oversea", "--game-ver",
          "--first-asset-ver", "--sign-key", "--package", "--package-asset", "--httpdns", "--localization"};
      if (!kValued.count(a)) return fail("unknown option " + a);
      auto v = value();
      if (!v) return fail(a + " needs a value");
      if (a == "--content") o.contentDir = *v;
      else if (a == "--out") o.outputDir = *v;
      else if (a == "--asset") o.assets.push_back(*v);
      else if (a == "--settings") settingsFile = *v;
      else if (a == "--password-file") passwordFile = *v;
      else if (a == "--previous") o.previousConfig = fs::path(*v);
      else if (a == "--download-url") o.downloadUrl = *v;
      else if (a == "--download-url-backup") o.downloadUrlBackup = *v;
      else if (a == "--download-url-oversea") o.downloadUrlOversea = *v;
      else if (a == "--download-url-backup-oversea") o.downloadUrlBackupOversea = *v;
      else if (a == "--game-ver") o.gameVer = *v;
      else if (a == "--first-asset-ver") o.firstAssetVer = *v;
      else if (a == "--sign-key") keyFile = *v;
      else if (a == "--package") o.packagePath = *v;
      else if (a == "--package-asset") o.packageAssets.push_back(*v);
      else if (a == "--httpdns") o.httpDnsConfig = *v;
      else if (a == "--localization") o.localizationDir = *v;
    }
    if (!ok) return fail(a + " needs a whole number");
  }
  if (o.contentDir.empty()) return fail("--content is required");
  if (o.outputDir.empty()) return fail("--out is required");
  if (settingsFile && passwordFile) return fail("give either --settings or --password-file, not both");
  if (!settingsFile && !passwordFile) return fail("the zip password is needed: give --settings or --password-file");
  auto password = settingsFile ? ReadPasswordFromSettings(*settingsFile, &why) : ReadPasswordFile(*passwordFile, &why);
  if (!password) return fail(why);
  o.password = std::move(*password);
  if (o.firstAssetVer.empty()) return fail("--first-asset-ver needs a non-empty version");
  if (keyFile) {
    auto key = ReadText(*keyFile, &why);
    if (!key) return fail(why);
    o.signKeyPem = std::move(*key);
  }
  return cl;
}

}  // namespace ferry::tools
