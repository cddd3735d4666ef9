/*
 * Builds a release folder from a content folder: one zip per asset folder, plus the configuration
 * that lists them. Pack runs the steps in order: Validate and PlanAddresses settle a Plan without
 * writing, PackFolder zips, hashes and places each named folder, CarryOver handles the unnamed
 * ones, and AssembleConfiguration merges the records. Archives are made in a scratch folder and
 * renamed into place, and the configuration is written after them, so a failed run leaves the
 * previous configuration in use. Errors travel as a false or empty result with one line of text;
 * progress and cancellation are optional pointers.
 */
#include "tools/pack/pack.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "ferry/net/md5.h"
#include "ferry/net/zip.h"
#include "ferry/platform/atomic_file.h"
#include "ferry/platform/code_signature.h"
#include "ferry/platform/json.h"
#include "ferry/platform/log.h"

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

// The name under which the configuration is written, both in the output folder and inside the
// package.
constexpr const char* kConfigName = "HotUpdateConfig.json";
// The one asset folder that gets signatures; SourceOf, SignsCode and Validate treat it specially.
constexpr const char* kCodeFolder = "HotUpdateDlls";

// A null pointer means that the run cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

bool IsMeta(const fs::path& p) { return p.filename().string().ends_with(".meta"); }
bool IsSignature(const fs::path& p) { return p.filename().string().ends_with(".sig"); }

// Reads in binary mode so the bytes come back unchanged, which matters because SignedCopy signs
// what this returns. error may be null.
std::optional<std::string> ReadTextImpl(const fs::path& file, std::string* error) {
  // A folder opens like a file here and reads as nothing.
  if (std::error_code ec; fs::is_directory(file, ec)) {
    if (error) *error = "cannot read " + file.lexically_normal().string() + ": it is a folder";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file is no error: inserting nothing sets the fail bit of ss, not of in, so the test
  // looks at in and the result is an empty string.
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
  // mkdtemp replaces the six X in pattern with a unique ending and creates the folder. path_ is
  // set only on success, so after a failure the destructor has nothing to remove.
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
    // The error_code form is used because an exception leaving a destructor would end the process;
    // a folder that cannot be removed simply stays, and OutputFolderIsFree skips it by its prefix.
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
  // Flushing here passes on the warnings of a successful zip call too, where nobody asks for
  // FirstError.
  ~ZipLog() { Flush(); }
  // Clearing the capture after reading keeps a warning from being reported again by the next
  // Flush. firstError_ is a member so that it outlives the cleared lines.
  void Flush() {
    for (const auto& line : capture_.Lines()) {
      if (line.level == LogLevel::Warning && progress_) progress_->Note("warning: " + line.text);
      if (line.level == LogLevel::Error && firstError_.empty()) firstError_ = line.text;
    }
    capture_.Clear();
  }
  // Flushes first, so lines logged since the last call count; the fixed text covers a failure that
  // logged no error.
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
  Collector(std::string assetName, PackProgress* progress, const std::atomic<bool>* cancel)
      : assetName_(std::move(assetName)), progress_(progress), cancel_(cancel) {}
  // Once cancelled, every further entry is skipped, so the zip call returns soon.
  bool PreZip(const ZipEntry&) override { return !Cancelled(cancel_); }
  // Folders are skipped because the configuration lists files. The names collected here are joined
  // to the source folder again in ListFiles, so they have to stay relative to it.
  void PostZip(const ZipEntry& entry) override {
    if (entry.IsDirectory) return;
    files.push_back(entry.Name);
    if (progress_) progress_->Advance(assetName_, entry.Name, entry.Size);
  }
  void FinishAllZip(bool r) override { result = r; }

  std::vector<std::string> files;
  // Starts as false, so a zip call that never reports its end counts as failed.
  bool result = false;

 private:
  std::string assetName_;
  PackProgress* progress_;
  const std::atomic<bool>* cancel_;
};

// Feeds the progress display and nothing else, so an error just ends the walk early with a smaller
// total.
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
  // Signatures go into a copy so that the content folder is never written to. The copy lives in
  // scratch, so it disappears with the run.
  const fs::path copy = scratch / "signed" / kCodeFolder;
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (!ec) fs::copy(source, copy, fs::copy_options::recursive, ec);
  if (ec) {
    *error = "cannot copy " + source.string() + ": " + ec.message();
    return std::nullopt;
  }
  // The list is complete before the first signature is written, because writing adds files to the
  // very tree that is being walked. Signatures that came with the content are not signed
  // themselves.
  std::vector<fs::path> code;
  for (const auto& item : fs::recursive_directory_iterator(copy)) {
    if (item.is_regular_file() && !IsMeta(item.path()) && !IsSignature(item.path())) code.push_back(item.path());
  }
  for (const auto& file : code) {
    auto bytes = ReadTextImpl(file, error);
    if (!bytes) return std::nullopt;
    std::string why;
    // An empty result means failure, with the reason in why.
    const auto sig = platform::SignEd25519(
        keyPem, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &why);
    if (sig.empty()) {
      *error = "cannot sign " + file.filename().string() + ": " + why;
      return std::nullopt;
    }
    // The ending is appended, not exchanged: "Game.dll" gets "Game.dll.sig". SignsCode and
    // HasSignatures recognise signatures by that ending.
    const fs::path sigFile = file.string() + ".sig";
    auto written =
        platform::WriteFileAtomically(sigFile, std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size()));
    if (!written) {
      *error = written.error().text;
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
  // Directory iteration comes in no fixed order; sorting makes the packing order repeatable from
  // run to run.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> out;
  for (const auto& p : files) out.push_back(p.string());
  for (const auto& p : folders) out.push_back(p.string());
  return out;
}

// Takes and returns by value, so the caller's list keeps its order. PackFolder sorts both the old
// and the new list this way, so a different order alone does not count as a change.
std::vector<File2MD5Code> Sorted(std::vector<File2MD5Code> codes) {
  std::sort(codes.begin(), codes.end(),
            [](const File2MD5Code& a, const File2MD5Code& b) { return a.fileName < b.fileName; });
  return codes;
}

// The order of the members matters: PlanAddresses fills them by position from a previous record.
struct Templates {
  std::string main, backup, oversea, backupOversea;
};

// Used for its verdict alone; the parsed value is thrown away. It lets Validate refuse a broken
// package file before any packing starts.
bool CheckedJson(const fs::path& file, std::string* error) {
  auto text = ReadTextImpl(file, error);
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
  // The assets folder itself is handed to the zip call below, so the package's entries lie under
  // "assets/".
  const fs::path assets = scratch / "package" / "assets";
  std::error_code ec;
  fs::create_directories(assets / "Localization", ec);
  if (ec) {
    *error = "cannot prepare the package: " + ec.message();
    return false;
  }
  if (auto written = platform::WriteFileAtomically(assets / kConfigName, packageConfig.ToIndentedJson()); !written) {
    *error = written.error().text;
    return false;
  }
  // From here ec carries the first failure along: the loops stop as soon as it is set, and a
  // single check after them reports it. A call that ran on regardless would overwrite the error.
  fs::copy_file(o.httpDnsConfig, assets / "HttpDNSConfig.json", ec);
  for (const auto& item : fs::directory_iterator(o.localizationDir)) {
    if (ec) break;
    if (item.is_regular_file() && item.path().extension() == ".json") {
      fs::copy_file(item.path(), assets / "Localization" / item.path().filename(), ec);
    }
  }
  for (const auto& name : o.packageAssets) {
    if (ec) break;
    // The sources map leads to the tree that was really packed, so the code folder arrives with
    // its signatures. at() would throw for an unknown name, which Validate rules out by checking
    // the package assets against the packed ones.
    fs::copy(sources.at(name), assets / name, fs::copy_options::recursive, ec);
  }
  if (ec) {
    *error = "cannot prepare the package: " + ec.message();
    return false;
  }
  // Written next to the final name, so the rename stays within one file system and an older
  // package is replaced only by a complete one.
  const fs::path partial = o.packagePath.string() + ".partial";
  ZipLog zipLog(progress);
  // Gets no progress, because the package's bytes are not part of the total given to Begin.
  Collector cb("package", nullptr, o.cancel);
  Zip::Compress({assets.string()}, partial.string(), &cb, "");
  // Cancellation is tested by itself, since Collector just skips entries once cancelled and the
  // zip call may still report that it finished.
  if (!cb.result || Cancelled(o.cancel)) {
    fs::remove(partial, ec);
    if (Cancelled(o.cancel)) {
      *error = kInterrupted;
      return false;
    }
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

// Names are joined to paths and become part of archive names, so "..", "a/b" and "a\b" are
// refused: they could lead out of the folder.
bool IsSingleFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast keeps non-ASCII names valid: where char is signed, a UTF-8 byte would be negative
    // and so count as below 0x20.
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// Adds one to the last run of digits and keeps the text around it: "1.0.9" becomes "1.0.10",
// "1.2b" becomes "1.3b" and "v099" becomes "v100". Text without digits gets a "1" at its end, so
// "beta" becomes "beta1". Working on characters rather than integers means that a long number
// cannot overflow.
std::string NextAssetVer(std::string_view version) {
  size_t end = version.size();
  while (end > 0 && !(version[end - 1] >= '0' && version[end - 1] <= '9')) --end;
  if (end == 0) return std::string(version) + "1";
  size_t begin = end;
  while (begin > 0 && version[begin - 1] >= '0' && version[begin - 1] <= '9') --begin;
  std::string digits(version.substr(begin, end - begin));
  int i = static_cast<int>(digits.size()) - 1;
  // Carries from the right: "199" turns to "190", then "100", then "200", where the loop stops.
  // For "99" it runs out at i = -1 with "00", and the line after it puts a "1" in front.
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

// With "Art" and "7" this gives "Art_7.zip". The version is part of the name, so changed content
// gets an address of its own.
std::string ArchiveNameOf(std::string_view assetName, std::string_view assetVer) {
  return std::string(assetName) + "_" + std::string(assetVer) + ".zip";
}

std::optional<std::string> ReadPasswordFromSettings(const fs::path& file, std::string* error) {
  auto text = ReadTextImpl(file, error);
  if (!text) return std::nullopt;
  // The parser's own message would quote the text around the fault.
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    if (error) *error = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  auto it = json->find("zipPassword");
  // The type is checked before the text is taken, so a number or null counts as missing instead of
  // being converted.
  if (it == json->end() || !it->is_string() || it->get<std::string>().empty()) {
    if (error) *error = file.string() + " has no \"zipPassword\" text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Without a line break, find returns npos and the whole text is the line. Apart from the line end
// nothing is trimmed: "abc \r\n" gives "abc " with its space.
std::optional<std::string> ReadPasswordFile(const fs::path& file, std::string* error) {
  auto text = ReadTextImpl(file, error);
  if (!text) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    if (error) *error = file.string() + " holds no password on its first line";
    return std::nullopt;
  }
  return line;
}

namespace {

// What the steps of one run share: settled by Validate and PlanAddresses, read by the rest.
struct Plan {
  std::vector<std::string> names;  // folders to pack, in packing order
  HotUpdateConfig previous;
  // Kept apart from the content of previous, because a previous release with an empty asset list
  // still continues the version counters.
  bool hasPrevious = false;
  fs::path previousDir;  // where the previous release's archives may lie
  // Filled by PlanAddresses for each name in names; PackFolder relies on that when it calls at().
  std::map<std::string, Templates> templates;
  // Points into previous.AllNormalAssets, so that list must not change, and the Plan must not be
  // copied, while these are in use.
  std::vector<const AssetHotUpdateData*> carried;  // records of previous not named, to keep as they are
};

// One packed folder: its record and the tree that went into its archive.
struct PackedFolder {
  AssetHotUpdateData entry;
  fs::path source;
  // Set by PackFolder when the file list differs, and by PlaceArchive when the archive has to take
  // a new name.
  bool changed = false;
};

// Compares the folders themselves, not their spelling, so "out" and "./out" match. If either does
// not exist the answer is false.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// "line 3, column 7" of the byte at offset (1-based, as the parser counts).
std::string LineAndColumn(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size() + 1);
  size_t line = 1, column = 0;
  for (size_t i = 0; i + 1 < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column + 1);
}

// The parser's reason without its code and without the text it quotes.
std::string ParseReason(const std::string& what) {
  // Keeps what lies between the first " - " and the next semicolon: "while parsing value - invalid
  // literal; last read: 'k'" gives "invalid literal".
  size_t begin = what.find(" - ");
  if (begin == std::string::npos) return "not valid JSON";
  begin += 3;
  const size_t end = what.find(';', begin);
  return what.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A bare file name has an empty parent path, which is no folder that SameFolder could look up, so
// it becomes ".".
fs::path PreviousDir(const fs::path& previousConfig) {
  const fs::path dir = previousConfig.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// A missing folder counts as free, since Pack creates it. A plain file under the name is refused
// even with --force.
bool OutputFolderIsFree(const PackOptions& o, std::string* error) {
  std::error_code ec;
  if (!fs::exists(o.outputDir, ec)) return true;
  if (!fs::is_directory(o.outputDir, ec)) {
    *error = "cannot create the output folder " + o.outputDir.string() + ": it is a file";
    return false;
  }
  if (o.force || (o.previousConfig && SameFolder(PreviousDir(*o.previousConfig), o.outputDir))) return true;
  for (const auto& item : fs::directory_iterator(o.outputDir, ec)) {
    // Scratch left by a killed run is ours to ignore.
    if (item.path().filename().string().starts_with(".ferry-pack-")) continue;
    *error = "the output folder " + o.outputDir.string() +
             " is not empty: give --previous with the configuration in it to update that release, or --force";
    return false;
  }
  return true;
}

// Whether a release's code folder carries signatures.
bool SignsCode(const HotUpdateConfig& release) {
  // The previous release may have no record of the code folder, hence the null test. One signature
  // in its list is enough to count as signed.
  const AssetHotUpdateData* code = release.GetAssetHotUpdateData(kCodeFolder);
  return code && std::any_of(code->MD5Codes.begin(), code->MD5Codes.end(),
                             [](const File2MD5Code& f) { return f.fileName.ends_with(".sig"); });
}

// Whether a content folder brings signatures of its own (made elsewhere than with --sign-key).
bool HasSignatures(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (IsSignature(it->path()) && it->is_regular_file(ec)) return true;
  }
  return false;
}

// Every check that needs no packing, so a mistake costs nothing and writes nothing.
bool Validate(const PackOptions& o, Plan& plan, std::string* error, bool* usageMistake) {
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  std::error_code ec;
  if (o.contentDir.empty() || !fs::is_directory(o.contentDir, ec)) {
    return fail("no content folder at " + o.contentDir.string());
  }
  if (o.outputDir.empty()) return fail("no output folder given");
  if (o.password.empty()) return fail("no zip password given");

  // Folders named by the caller keep the order given; otherwise the subfolders are taken in sorted
  // order. New folders enter the configuration in this order.
  plan.names = o.assets;
  if (plan.names.empty()) {
    for (const auto& item : fs::directory_iterator(o.contentDir)) {
      if (item.is_directory()) plan.names.push_back(item.path().filename().string());
    }
    std::sort(plan.names.begin(), plan.names.end());
    if (plan.names.empty()) return fail("the content folder " + o.contentDir.string() + " has no asset folders");
  }
  std::set<std::string> seen;
  for (const auto& name : plan.names) {
    // Tested before the name is joined to a path.
    if (!IsSingleFolderName(name)) return fail("asset name \"" + name + "\" is not a single folder name");
    // A folder named twice would use the same scratch file and the same record twice.
    if (!seen.insert(name).second) return fail("asset \"" + name + "\" is named twice");
    if (!fs::is_directory(o.contentDir / name, ec)) return fail("no asset folder " + (o.contentDir / name).string());
  }
  for (const auto& name : o.packageAssets) {
    // WritePackage looks each of these up among the packed folders, so a carried-over folder
    // cannot be shipped in the package.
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
    // A trial signature over empty data shows whether the key works, before any files are copied
    // or packed.
    if (platform::SignEd25519(o.signKeyPem, {}, &why).empty()) return fail("unusable signing key: " + why);
  }
  // A template without the name would send every folder's download to one archive.
  for (const auto* given : {&o.downloadUrl, &o.downloadUrlBackup, &o.downloadUrlOversea, &o.downloadUrlBackupOversea}) {
    // An empty override passes here: PlanAddresses reports an empty main address and fills an
    // empty backup from the main one.
    if (*given && !given->value().empty() && given->value().find("{0}") == std::string::npos) {
      return fail("the address " + given->value() + " has no {0} for the archive's name");
    }
  }

  if (o.previousConfig) {
    plan.hasPrevious = true;
    plan.previousDir = PreviousDir(*o.previousConfig);
    if (fs::is_directory(*o.previousConfig, ec)) {
      return fail("--previous " + o.previousConfig->lexically_normal().string() +
                  " is a folder; give the HotUpdateConfig.json of the previous release");
    }
    std::string why;
    if (!ReadReleaseConfig(*o.previousConfig, plan.previous, &why)) return fail(why);
    // Refuses only when everything comes together: no key, no --allow-unsigned, the code folder is
    // packed in this run, the previous release signed it, and the content brings no signatures of
    // its own. The usage flag makes main exit with 2 instead of 1.
    if (o.signKeyPem.empty() && !o.allowUnsigned && seen.count(kCodeFolder) && SignsCode(plan.previous) &&
        !HasSignatures(o.contentDir / kCodeFolder)) {
      if (usageMistake) *usageMistake = true;
      return fail("--sign-key is missing: the previous release " + o.previousConfig->lexically_normal().string() +
                  " signs " + kCodeFolder + ", and launchers that check signatures refuse unsigned code; give " +
                  "--sign-key FILE, or --allow-unsigned to publish it unsigned");
    }
    // Matters only for a selection by --asset. When the whole content folder is packed, a previous
    // folder that is missing from it counts as removed, not as carried over.
    if (!o.assets.empty()) {
      for (const auto& prev : plan.previous.AllNormalAssets) {
        if (!seen.count(prev.AssetName)) plan.carried.push_back(&prev);
      }
    }
  }
  return OutputFolderIsFree(o, error);
}

// Address templates of every packed folder, decided before any work so a missing one fails fast.
bool PlanAddresses(const PackOptions& o, Plan& plan, PackProgress* progress, std::string* error) {
  const auto& all = plan.previous.AllNormalAssets;
  const AssetHotUpdateData* firstPrevious = all.empty() ? nullptr : &all[0];
  for (const auto& name : plan.names) {
    const AssetHotUpdateData* prev = plan.previous.GetAssetHotUpdateData(name);
    // A folder that is new in this release borrows the addresses of the first previous record, so
    // --download-url need not be repeated for it.
    if (!prev) prev = firstPrevious;
    Templates t;
    if (prev) t = {prev->DownloadUrl, prev->DownloadUrl_Backup, prev->DownloadUrl_Oversea, prev->DownloadUrl_Backup_Oversea};
    // The options override what was inherited, for each packed folder alike.
    if (o.downloadUrl) t.main = *o.downloadUrl;
    if (o.downloadUrlBackup) t.backup = *o.downloadUrlBackup;
    if (o.downloadUrlOversea) t.oversea = *o.downloadUrlOversea;
    if (o.downloadUrlBackupOversea) t.backupOversea = *o.downloadUrlBackupOversea;
    if (t.main.empty()) {
      *error = "no download address for " + name + ": give --download-url";
      return false;
    }
    // Fills a gap only: with a new --download-url alone, a backup address inherited from the
    // previous release stays as it was.
    if (t.backup.empty()) t.backup = t.main;
    plan.templates[name] = t;
  }
  if (progress) {
    // Templates inherited from an older release are kept as they were, with a word of warning.
    std::set<std::string> withoutName;
    // The set holds an address once, so folders that share a template cause a single warning.
    for (const auto& [name, t] : plan.templates) {
      for (const std::string* url : {&t.main, &t.backup}) {
        if (url->find("{0}") == std::string::npos) withoutName.insert(*url);
      }
    }
    for (const auto& url : withoutName) progress->Note("warning: the address " + url + " has no {0}");
  }
  return true;
}

// Puts the previous release's archive under its name in the output folder: a hard link where
// the file system allows, else a copy made in scratch and renamed into place.
enum class Brought { kYes, kNotThere, kFailed };
// kNotThere is no failure: PlaceArchive goes on with the freshly made zip, and CarryOver warns.
// Only kFailed sets error.
Brought BringPreviousArchive(const Plan& plan, const fs::path& outputDir, const fs::path& scratch,
                             const std::string& name, std::string* error) {
  const fs::path from = plan.previousDir / name, to = outputDir / name;
  std::error_code ec;
  // With one folder for both releases, source and target would be the same file, so there is
  // nothing to bring.
  if (!plan.hasPrevious || SameFolder(plan.previousDir, outputDir) || !fs::is_regular_file(from, ec)) {
    return Brought::kNotThere;
  }
  // Fails when the target exists; both callers come here only after finding the name free. The
  // link shares its bytes with the older release, so an archive must never be rewritten in place.
  fs::create_hard_link(from, to, ec);
  if (!ec) return Brought::kYes;
  const fs::path partial = scratch / ("copy-" + name);
  ec.clear();
  fs::copy_file(from, partial, ec);
  // Renamed only once the copy is complete, so a half-copied archive does not appear under its
  // real name.
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    *error = "cannot copy " + from.string() + " into " + outputDir.string() + ": " + ec.message();
    return Brought::kFailed;
  }
  return Brought::kYes;
}

// The bytes to pack: the content folder, or for the code folder its signed copy in scratch.
std::optional<fs::path> SourceOf(const PackOptions& o, const std::string& name, const fs::path& scratch,
                                 PackProgress* progress, std::string* error) {
  fs::path source = o.contentDir / name;
  if (name != kCodeFolder) return source;
  if (o.signKeyPem.empty()) {
    if (progress) progress->Note("warning: " + std::string(kCodeFolder) + " is packed without signatures");
    return source;
  }
  return SignedCopy(source, scratch, o.signKeyPem, progress, error);
}

// Zips source into partial; the files packed, in the order they went in.
std::optional<std::vector<std::string>> ZipFolder(const PackOptions& o, const std::string& name, const fs::path& source,
                                                  const fs::path& partial, PackProgress* progress, std::string* error) {
  // The zip call gets the entries of the folder, not the folder itself, so the names inside the
  // archive start below the asset folder.
  const std::vector<std::string> top = TopLevel(source, progress);
  if (top.empty()) {
    *error = "the asset folder " + name + " has nothing to pack";
    return std::nullopt;
  }
  Collector cb(name, progress, o.cancel);
  // Has to exist before the zip call, whose log lines it captures.
  ZipLog zipLog(progress);
  Zip::Compress(top, partial.string(), &cb, o.password);
  // Looked at before the result, because skipped entries can leave an incomplete archive that
  // still counts as finished.
  if (Cancelled(o.cancel)) {
    *error = kInterrupted;
    return std::nullopt;
  }
  if (!cb.result) {
    *error = "cannot pack " + name + ": " + zipLog.FirstError();
    return std::nullopt;
  }
  return std::move(cb.files);
}

// Each packed file's MD5 and size, sorted as the configuration lists them.
std::optional<std::vector<File2MD5Code>> ListFiles(const PackOptions& o, const std::string& name,
                                                   const fs::path& source, const std::vector<std::string>& files,
                                                   std::string* error) {
  std::error_code ec;
  std::vector<File2MD5Code> codes;
  for (const auto& file : files) {
    if (Cancelled(o.cancel)) {
      *error = kInterrupted;
      return std::nullopt;
    }
    std::string why;
    // Hashes the source tree rather than the archive, so the files must not change between zipping
    // and this step. For a signed code folder the source is the copy in scratch, which holds the
    // signatures too.
    auto md5 = MD5::TryGetMD5HashFromFile((source / file).string(), &why);
    if (!md5) {
      *error = "cannot hash " + name + "/" + file + ": " + why;
      return std::nullopt;
    }
    File2MD5Code code(file, *md5);
    code.fileSize = static_cast<int64_t>(fs::file_size(source / file, ec));
    codes.push_back(std::move(code));
  }
  return Sorted(std::move(codes));
}

// Gives the archive at partial its place in the output folder, under a name that holds exactly
// these bytes. An unchanged folder keeps the bytes its name already stands for, wherever they are
// at hand; a fresh archive never replaces an existing file, it moves on to the next free version.
bool PlaceArchive(const PackOptions& o, const Plan& plan, const AssetHotUpdateData* prev, const fs::path& partial,
                  const fs::path& scratch, PackProgress* progress, PackedFolder& out, std::string* error) {
  std::error_code ec;
  AssetHotUpdateData& entry = out.entry;
  fs::path target = o.outputDir / entry.FolderName;
  const bool taken = fs::exists(target, ec);
  // A file of another size under the name is not the previous release's archive.
  if (!out.changed && taken && static_cast<int64_t>(fs::file_size(target, ec)) == prev->AssetSize) {
    entry.AssetSize = prev->AssetSize;
    return true;
  }
  if (!out.changed && !taken) {
    const Brought brought = BringPreviousArchive(plan, o.outputDir, scratch, entry.FolderName, error);
    if (brought == Brought::kFailed) return false;
    if (brought == Brought::kYes) {
      // The size comes from the file just brought over, so the record matches what will be served.
      entry.AssetSize = static_cast<int64_t>(fs::file_size(target, ec));
      return true;
    }
  }
  // Reached when a changed folder's new name is in use, or when the file under an unchanged
  // folder's name has another size. If Art_3.zip and Art_4.zip exist, version 3 moves on to 4 and
  // then to 5.
  if (taken) {
    const std::string takenName = entry.FolderName;
    do {
      entry.AssetVer = NextAssetVer(entry.AssetVer);
      entry.FolderName = ArchiveNameOf(entry.AssetName, entry.AssetVer);
      target = o.outputDir / entry.FolderName;
    } while (fs::exists(target, ec));
    // An unchanged folder counts as changed from here on, so the update counters move along with
    // its new version.
    out.changed = true;
    if (progress) {
      progress->Note("note: " + takenName + " already holds other bytes; " + entry.AssetName + " becomes version " +
                     entry.AssetVer);
    }
  }
  // Read before the rename, after which partial is gone.
  entry.AssetSize = static_cast<int64_t>(fs::file_size(partial, ec));
  fs::rename(partial, target, ec);
  if (ec) {
    *error = "cannot write " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Packs one asset folder into scratch, lists its files and places the archive.
std::optional<PackedFolder> PackFolder(const PackOptions& o, const Plan& plan, const std::string& name,
                                       const fs::path& scratch, PackProgress* progress, std::string* error) {
  PackedFolder out;
  auto source = SourceOf(o, name, scratch, progress, error);
  if (!source) return std::nullopt;
  out.source = *source;
  const fs::path partial = scratch / (name + ".zip");
  auto files = ZipFolder(o, name, out.source, partial, progress, error);
  if (!files) return std::nullopt;
  auto codes = ListFiles(o, name, out.source, *files, error);
  if (!codes) return std::nullopt;

  const AssetHotUpdateData* prev = plan.previous.GetAssetHotUpdateData(name);
  AssetHotUpdateData& entry = out.entry;
  // Starting from the previous record keeps the fields that are not set below.
  if (prev) entry = *prev;
  entry.AssetName = name;
  // Decided by the file lists, not by the archives, whose bytes can differ for equal content.
  out.changed = !prev || Sorted(prev->MD5Codes) != *codes;
  // A change from version "1.4" gives "1.5", a new folder starts at firstAssetVer, and an
  // unchanged folder keeps its version.
  if (out.changed) entry.AssetVer = prev ? NextAssetVer(prev->AssetVer) : o.firstAssetVer;
  const Templates& t = plan.templates.at(name);
  // Addresses are set after the comparison, so a new download address alone gives no folder a new
  // version.
  entry.DownloadUrl = t.main;
  entry.DownloadUrl_Backup = t.backup;
  entry.DownloadUrl_Oversea = t.oversea;
  entry.DownloadUrl_Backup_Oversea = t.backupOversea;
  entry.MD5Codes = std::move(*codes);
  // Needs the final AssetVer, since the name is built from it. PlaceArchive may still move both
  // on.
  entry.FolderName = ArchiveNameOf(name, entry.AssetVer);
  if (!PlaceArchive(o, plan, prev, partial, scratch, progress, out, error)) return std::nullopt;
  return out;
}

// A carried-over folder keeps its record; its archive joins the output folder when the previous
// release folder has it, so the output can be served as it stands.
bool CarryOver(const PackOptions& o, const Plan& plan, const AssetHotUpdateData& prev, const fs::path& scratch,
               PackProgress* progress, std::string* error) {
  std::error_code ec;
  const fs::path target = o.outputDir / prev.FolderName;
  if (fs::exists(target, ec)) {
    // A size check is all that is done here; the archive is not opened.
    if (static_cast<int64_t>(fs::file_size(target, ec)) == prev.AssetSize) return true;
    *error = target.string() + " is not the archive the previous release lists for " + prev.AssetName +
             " (its size differs), and a carried-over folder cannot change its name";
    return false;
  }
  const Brought brought = BringPreviousArchive(plan, o.outputDir, scratch, prev.FolderName, error);
  if (brought != Brought::kNotThere) return brought == Brought::kYes;
  if (progress) {
    progress->Note("warning: " + prev.AssetName + " is carried over, but " + prev.FolderName + " is not in " +
                   o.outputDir.string() + ": the servers must still have it");
  }
  return true;
}

// Previous order first, new folders after it in the order they were packed; the versions of the
// release around them.
HotUpdateConfig AssembleConfiguration(const PackOptions& o, const Plan& plan,
                                      std::map<std::string, PackedFolder>& packed, PackResult& result) {
  // Besides the configuration this fills the name lists in result, which the version step below
  // depends on.
  HotUpdateConfig config;
  std::set<std::string> carried;
  for (const auto* prev : plan.carried) carried.insert(prev->AssetName);
  for (const auto& prev : plan.previous.AllNormalAssets) {
    if (auto it = packed.find(prev.AssetName); it != packed.end()) {
      config.AllNormalAssets.push_back(it->second.entry);
    } else if (carried.count(prev.AssetName)) {
      // Copied as it was, so the address options do not touch a carried-over folder.
      config.AllNormalAssets.push_back(prev);
      result.carriedAssets.push_back(prev.AssetName);
    } else {
      result.removedAssets.push_back(prev.AssetName);
    }
  }
  for (const auto& name : plan.names) {
    if (!plan.previous.GetAssetHotUpdateData(name)) {
      config.AllNormalAssets.push_back(packed.at(name).entry);
      result.newAssets.push_back(name);
    }
  }
  // Includes the new folders, as PackFolder marks them as changed. The list follows the order of
  // the configuration.
  for (const auto& a : config.AllNormalAssets) {
    if (auto it = packed.find(a.AssetName); it != packed.end() && it->second.changed) {
      result.changedAssets.push_back(a.AssetName);
    }
  }

  const bool anyChange = !result.changedAssets.empty() || !result.removedAssets.empty();
  const HotUpdateConfig& previous = plan.previous;
  config.GameVer = o.gameVer.value_or(previous.GameVer);
  config.GameVerInnerCode = o.gameVerInnerCode.value_or(previous.GameVerInnerCode);
  config.ShopVer = o.shopVer.value_or(previous.ShopVer);
  config.WxTextureCDN = previous.WxTextureCDN;
  config.uploadFileType = previous.uploadFileType;
  // The update counters move with the content, like AssetVer.
  const int32_t step = plan.hasPrevious && anyChange ? 1 : 0;
  config.VersionAccumulate = o.versionAccumulate.value_or(plan.hasPrevious ? previous.VersionAccumulate + step : 1);
  config.HotUpdateVersion = o.hotUpdateVersion.value_or(plan.hasPrevious ? previous.HotUpdateVersion + step : 1);
  return config;
}

}  // namespace

std::optional<std::string> ReadTextFile(const fs::path& file, std::string* error) { return ReadTextImpl(file, error); }

// Parses twice: the first pass exists to locate a syntax error by line and column, the second
// fills out and finds records that are valid JSON but not a configuration.
bool ReadReleaseConfig(const fs::path& file, HotUpdateConfig& out, std::string* error) {
  std::string why;
  auto text = ReadTextImpl(file, &why);
  if (!text) {
    if (error) *error = "cannot read the configuration: " + why;
    return false;
  }
  try {
    const platform::Json parsed = platform::Json::parse(*text);  // g++ does not let (void) drop it
    (void)parsed;
  } catch (const platform::Json::parse_error& e) {
    if (error) *error = file.string() + " is damaged at " + LineAndColumn(*text, e.byte) + ": " + ParseReason(e.what());
    return false;
  }
  if (!HotUpdateConfig::Read(*text, out, &why)) {
    if (error) *error = file.string() + " is damaged: " + why;
    return false;
  }
  return true;
}

// error, progress and usageMistake may each be null. Failures on the way collect in why, which
// fail hands over in one place.
std::optional<PackResult> Pack(const PackOptions& o, PackProgress* progress, std::string* error, bool* usageMistake) {
  std::string why;
  auto fail = [&]() -> std::optional<PackResult> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  Plan plan;
  if (usageMistake) *usageMistake = false;
  // The order matters: PlanAddresses reads the names and the previous release that Validate puts
  // into the plan.
  if (!Validate(o, plan, &why, usageMistake) || !PlanAddresses(o, plan, progress, &why)) return fail();

  std::error_code ec;
  fs::create_directories(o.outputDir, ec);
  if (ec || !fs::is_directory(o.outputDir)) {
    why = "cannot create the output folder " + o.outputDir.string() + ": " + ec.message();
    return fail();
  }
  // Lives until Pack returns, on failure as well as success. The signed code folder lies in it and
  // is read again for the package, so it must not go earlier.
  ScratchDir scratch;
  if (!scratch.Create(o.outputDir, &why)) return fail();
  // Tries to create the package's temporary file now, so an unwritable place is found before the
  // long packing work rather than after it.
  if (!o.packagePath.empty()) {
    const fs::path probe = o.packagePath.string() + ".partial";
    std::ofstream test(probe, std::ios::binary);
    if (!test) {
      why = "cannot write the package " + o.packagePath.string() + ": " + std::strerror(errno);
      return fail();
    }
    test.close();
    fs::remove(probe, ec);
  }

  int64_t total = 0;
  for (const auto& name : plan.names) total += BytesToPack(o.contentDir / name);
  if (progress) progress->Begin(total);

  std::map<std::string, PackedFolder> packed;
  const int count = static_cast<int>(plan.names.size());
  for (int i = 0; i < count; ++i) {
    const std::string& name = plan.names[i];
    if (progress) progress->BeginAsset(name, i, count);
    auto folder = PackFolder(o, plan, name, scratch.path(), progress, &why);
    // Archives placed by earlier folders stay in the output folder, but no configuration refers to
    // them yet.
    if (!folder) return fail();
    packed[name] = std::move(*folder);
  }
  for (const auto* prev : plan.carried) {
    if (!CarryOver(o, plan, *prev, scratch.path(), progress, &why)) return fail();
  }

  PackResult result;
  result.serverConfig = AssembleConfiguration(o, plan, packed, result);
  // This write publishes the release. It comes after the archives of this run are in place, so the
  // new configuration does not get ahead of them.
  if (auto written = platform::WriteFileAtomically(o.outputDir / kConfigName, result.serverConfig.ToCompactJson());
      !written) {
    why = written.error().text;
    return fail();
  }

  if (!o.packagePath.empty()) {
    HotUpdateConfig packageConfig = result.serverConfig;
    // The package lists just the folders shipped inside it, with the records of the release
    // configuration.
    std::erase_if(packageConfig.AllNormalAssets, [&](const AssetHotUpdateData& a) {
      return std::find(o.packageAssets.begin(), o.packageAssets.end(), a.AssetName) == o.packageAssets.end();
    });
    std::map<std::string, fs::path> sources;
    for (const auto& [name, folder] : packed) sources[name] = folder.source;
    if (!WritePackage(o, packageConfig, sources, scratch.path(), progress, &why)) return fail();
    result.packageConfig = std::move(packageConfig);
  }
  if (progress) progress->End();
  return result;
}

}  // namespace ferry::tools
