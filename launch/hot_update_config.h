#pragma once
// The hot-update configuration: one state of the game's downloadable content (the game version
// and the zipped asset folders that make it up, each with its addresses and the MD5 of every file
// it holds). Three copies exist at run time (package, local, server); the launcher compares them.
//
// JSON form: one object whose keys are the member names below, written in declared order.
// Reading ignores unknown keys and leaves missing (or null) ones at their defaults. Every member
// present must fit its declared type exactly: an int32 member takes only an integer in int32
// range, an int64 member only an integer in int64 range (AssetSize never negative), a string only
// a string. Anything else is a damaged copy, reported as a value naming the member and the asset.
// The local copy is written indented or compact; both read.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ferry/platform/json.h"

namespace Framework::Inner {

// One file that an unzipped asset folder must contain.
struct File2MD5Code {
  std::string fileName;  // relative to the asset folder
  std::string md5Code;   // 32 lower-case hex digits, compared as text
  int64_t fileSize = 0;

  File2MD5Code() = default;
  File2MD5Code(std::string fileName, std::string md5Code);
  bool operator==(const File2MD5Code&) const = default;
};
void to_json(ferry::platform::Json& j, const File2MD5Code& v);

// An entry's MD5Codes, held once however often the entry is copied: the server copy's lists go to
// the download queue, the verification and the installed configuration, and every copy of an
// entry shares its one list. A change through one copy first gives that copy a list of its own
// (copy on write). Files are read through const references only, so that looking at a list
// never detaches it; changes are explicit (Edit, push_back, ...). A list may be read on several
// threads at once; a holder that changes it while another thread reads it gets its own list,
// since the list is shared then.
class File2MD5CodeList {
 public:
  using value_type = File2MD5Code;
  using const_iterator = std::vector<File2MD5Code>::const_iterator;
  using iterator = const_iterator;

  File2MD5CodeList() = default;
  File2MD5CodeList(std::vector<File2MD5Code> files);  // NOLINT(google-explicit-constructor): a list is its files
  File2MD5CodeList(std::initializer_list<File2MD5Code> files) : File2MD5CodeList(std::vector<File2MD5Code>(files)) {}

  size_t size() const { return files_ ? files_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return Files().begin(); }
  const_iterator end() const { return Files().end(); }
  const File2MD5Code& operator[](size_t i) const { return Files()[i]; }
  const File2MD5Code& front() const { return Files().front(); }
  const File2MD5Code& back() const { return Files().back(); }
  const std::vector<File2MD5Code>& Files() const;
  operator const std::vector<File2MD5Code>&() const { return Files(); }  // NOLINT(google-explicit-constructor)

  // The file at i, changed in this list only.
  File2MD5Code& Edit(size_t i) { return Own()[i]; }
  void push_back(File2MD5Code f) { Own().push_back(std::move(f)); }
  template <class... Args>
  File2MD5Code& emplace_back(Args&&... args) {
    return Own().emplace_back(std::forward<Args>(args)...);
  }
  void clear() { files_.reset(); }

  // The very same list, not merely equal files.
  bool SharesWith(const File2MD5CodeList& other) const { return files_ && files_ == other.files_; }

  friend bool operator==(const File2MD5CodeList& a, const File2MD5CodeList& b) {
    return a.files_ == b.files_ || a.Files() == b.Files();
  }

 private:
  std::vector<File2MD5Code>& Own();

  std::shared_ptr<std::vector<File2MD5Code>> files_;  // null when empty
};
void to_json(ferry::platform::Json& j, const File2MD5CodeList& v);

// One zipped asset folder. Entries of two copies are matched by AssetName (ordinal).
struct AssetHotUpdateData {
  std::string AssetName;
  int64_t AssetSize = 0;  // bytes of the zip
  std::string AssetVer;   // compared as text: "10" and "010" differ
  std::string FolderName;
  std::string DownloadUrl;  // "{0}" stands for FolderName
  std::string DownloadUrl_Backup;
  std::string DownloadUrl_Oversea;
  std::string DownloadUrl_Backup_Oversea;
  File2MD5CodeList MD5Codes;
  int32_t uploadFileType = 0;

  bool operator==(const AssetHotUpdateData&) const = default;
};
void to_json(ferry::platform::Json& j, const AssetHotUpdateData& v);

// Raised by operations whose contract is to fail on a missing entry.
class NullReferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HotUpdateConfig {
  std::string GameVer;
  int32_t GameVerInnerCode = 0;
  int32_t ShopVer = 0;
  int32_t VersionAccumulate = 0;
  int32_t HotUpdateVersion = 0;
  std::string WxTextureCDN;
  std::vector<AssetHotUpdateData> AllNormalAssets;
  int32_t uploadFileType = 0;

  bool operator==(const HotUpdateConfig&) const = default;

  // Lookups take the first entry with that AssetName. Returned pointers and references stay valid
  // until the asset list changes.
  AssetHotUpdateData* GetAssetHotUpdateData(std::string_view packName);
  const AssetHotUpdateData* GetAssetHotUpdateData(std::string_view packName) const;
  // Appends a fresh entry; an existing entry of that name is not checked for.
  AssetHotUpdateData& AddNewAssetHotUpdateData(std::string_view packName);
  // Throws NullReferenceError (packName + " AssetHotUpdateData not exist in config.") and changes
  // nothing when no entry has that name.
  void SetBundleFolderName(std::string_view packName, std::string folderName);
  // Takes the list itself, not a copy; adds the entry at the end when missing.
  void SetFileMD5Codes(std::string_view packName, File2MD5CodeList allMD5Codes);
  // Removes the first entry of that name; false when there is none.
  bool RemoveAsset(std::string_view packName);

  // Reads a copy from text. Never throws: on failure out is unchanged and error says why (the
  // member's path, the asset's name, what is wrong; never more of the text than the offending value).
  static bool Read(std::string_view text, HotUpdateConfig& out, std::string* error = nullptr);
  // One line, as installed after an update.
  std::string ToCompactJson() const;
  // One member per line, as installed from the package.
  std::string ToIndentedJson() const;
  // Either text, as the writer is set up, into a text that holds more (an event's arguments).
  void WriteJson(ferry::platform::JsonWriter& w) const;
};
void to_json(ferry::platform::Json& j, const HotUpdateConfig& v);

// The strict reading of Read for JSON already parsed; a value that does not fit raises
// nlohmann's type_error (302) with the same reason Read gives.
void from_json(const ferry::platform::Json& j, File2MD5Code& v);
void from_json(const ferry::platform::Json& j, AssetHotUpdateData& v);
void from_json(const ferry::platform::Json& j, HotUpdateConfig& v);

}  // namespace Framework::Inner
