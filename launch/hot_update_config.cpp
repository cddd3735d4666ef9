/*
 * Reads and writes the hot-update configuration as JSON and keeps its list of assets. Read parses
 * the text with a FileListSink, which turns the long file lists into records during the parse; a
 * StrictReader then walks what was parsed and picks up each asset's records by its index. Both
 * sides must agree on that index and on the path of the lists. Reading stops at the first misfit
 * with a reason that names its place, and the caller's object changes only on success. Writing
 * goes straight from the records to a JsonWriter, while the to_json functions build the same
 * content as JSON values.
 */
#include "ferry/launch/hot_update_config.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Framework::Inner {

using ferry::platform::DumpJson;
using ferry::platform::Json;

File2MD5Code::File2MD5Code(std::string name, std::string md5)
    : fileName(std::move(name)), md5Code(std::move(md5)) {}

// An empty list is held as a null pointer, so assets without files allocate nothing.
File2MD5CodeList::File2MD5CodeList(std::vector<File2MD5Code> files)
    : files_(files.empty() ? nullptr : std::make_shared<std::vector<File2MD5Code>>(std::move(files))) {}

// The static empty vector lets callers loop over the result without asking whether there is a
// list.
const std::vector<File2MD5Code>& File2MD5CodeList::Files() const {
  static const std::vector<File2MD5Code> none;
  return files_ ? *files_ : none;
}

// Call this before changing the records: it makes this list the sole holder of its vector. If two
// lists share one, the count is 2, so the caller gets a copy and the other list keeps the old
// records. With a count of 1 the vector is changed in place.
std::vector<File2MD5Code>& File2MD5CodeList::Own() {
  if (!files_) files_ = std::make_shared<std::vector<File2MD5Code>>();
  else if (files_.use_count() > 1) files_ = std::make_shared<std::vector<File2MD5Code>>(*files_);
  return *files_;
}

// Finds the first entry of that name, or null. The pointer leads into the vector AllNormalAssets,
// so adding or removing an asset can leave it dangling.
AssetHotUpdateData* HotUpdateConfig::GetAssetHotUpdateData(std::string_view packName) {
  auto it = std::find_if(AllNormalAssets.begin(), AllNormalAssets.end(),
                         [&](const AssetHotUpdateData& a) { return a.AssetName == packName; });
  return it == AllNormalAssets.end() ? nullptr : &*it;
}

const AssetHotUpdateData* HotUpdateConfig::GetAssetHotUpdateData(std::string_view packName) const {
  // The cast is only there to share the search; the other overload changes nothing.
  return const_cast<HotUpdateConfig*>(this)->GetAssetHotUpdateData(packName);
}

// Does not look for an existing entry. A second one of the same name would stay hidden behind the
// first, as lookups return the first match. The reference holds only until the list of assets
// changes again.
AssetHotUpdateData& HotUpdateConfig::AddNewAssetHotUpdateData(std::string_view packName) {
  AssetHotUpdateData& entry = AllNormalAssets.emplace_back();
  entry.AssetName = std::string(packName);
  return entry;
}

void HotUpdateConfig::SetBundleFolderName(std::string_view packName, std::string folderName) {
  AssetHotUpdateData* entry = GetAssetHotUpdateData(packName);
  // Unlike SetFileMD5Codes, which adds a missing asset, this needs the entry to exist already.
  if (!entry) throw NullReferenceError(std::string(packName) + " AssetHotUpdateData not exist in config.");
  entry->FolderName = std::move(folderName);
}

void HotUpdateConfig::SetFileMD5Codes(std::string_view packName, File2MD5CodeList allMD5Codes) {
  AssetHotUpdateData* entry = GetAssetHotUpdateData(packName);
  // A new entry gets the name and the file list; its other members keep their defaults.
  if (!entry) entry = &AddNewAssetHotUpdateData(packName);
  entry->MD5Codes = std::move(allMD5Codes);
}

// Removes the first match only, and says whether there was one. Entries behind it move up, so
// pointers and indexes to them no longer fit.
bool HotUpdateConfig::RemoveAsset(std::string_view packName) {
  auto it = std::find_if(AllNormalAssets.begin(), AllNormalAssets.end(),
                         [&](const AssetHotUpdateData& a) { return a.AssetName == packName; });
  if (it == AllNormalAssets.end()) return false;
  AllNormalAssets.erase(it);
  return true;
}

namespace {

// The file lists of a copy, taken out while it parses: 40,000 records held as JSON values take
// several times the text's size, as records a fraction of it.
struct StreamedFiles {
  bool streamed = false;            // the asset's last "MD5Codes" member was a list, read here
  std::vector<File2MD5Code> files;  // read so far, in order
  std::optional<Json> failed;       // the first element that did not fit; nothing is read after it
};

// Takes the elements of each asset's "MD5Codes" list from the parser one at a time. Streams
// accepts a list and prepares its slot, Element fills it, and StrictReader::Files collects the
// result.
class FileListSink : public ferry::platform::JsonListSink {
 public:
  std::vector<StreamedFiles> assets;  // by index in "AllNormalAssets"

  bool Streams(std::span<const ferry::platform::JsonStep> list) override {
    if (!IsFileList(list)) return false;
    size_t asset = list[1].index;
    // Slots are made up to the index: a first list in asset 3 makes four, and 0 to 2 stay marked
    // as not streamed.
    if (assets.size() <= asset) assets.resize(asset + 1);
    // A fresh slot each time, so when an asset repeats the member, the last list replaces the
    // earlier one instead of adding to it.
    assets[asset] = StreamedFiles{true, {}, {}};
    return true;
  }

  void Element(std::span<const ferry::platform::JsonStep> element, Json&& value) override;

 private:
  // Accepts exactly three steps, such as "AllNormalAssets", element 2, "MD5Codes". A list of the
  // same name elsewhere or deeper is left to the ordinary parse.
  static bool IsFileList(std::span<const ferry::platform::JsonStep> p) {
    return p.size() == 3 && !p[0].element && p[0].key == "AllNormalAssets" && p[1].element && !p[2].element &&
           p[2].key == "MD5Codes";
  }
};

// Walks a parsed copy member by member. The first member that does not fit stops the walk and
// leaves its reason; nothing is converted loosely (nlohmann's own getters would take 1.9 or true
// for an int and wrap 5000000000 into int32).
class StrictReader {
 public:
  // Without streamed lists the reader expects the file records among the JSON values, as from_json
  // does.
  explicit StrictReader(std::vector<StreamedFiles>* streamed = nullptr) : streamed_(streamed) {}
  const std::string& error() const { return error_; }

  bool Config(const Json& j, HotUpdateConfig& v) {
    if (!Object(j)) return false;
    // The chain stops at the first false, so the reason left in error_ belongs to the first misfit
    // in this order, not in the text's order.
    return String(j, "GameVer", v.GameVer) && Integer(j, "GameVerInnerCode", v.GameVerInnerCode) &&
           Integer(j, "ShopVer", v.ShopVer) && Integer(j, "VersionAccumulate", v.VersionAccumulate) &&
           Integer(j, "HotUpdateVersion", v.HotUpdateVersion) && String(j, "WxTextureCDN", v.WxTextureCDN) &&
           List(j, "AllNormalAssets", v.AllNormalAssets, &StrictReader::Asset) &&
           Integer(j, "uploadFileType", v.uploadFileType);
  }

  bool Asset(const Json& j, AssetHotUpdateData& v) {
    // Kept at once, because reading a nested file list through List sets index_ again.
    const size_t index = index_;
    if (!Object(j)) return false;
    if (!String(j, "AssetName", v.AssetName)) return false;
    // From here on every reason names the folder as well as the path.
    Scope named(*this, path_, " (asset " + Quoted(v.AssetName) + ")");
    if (!Integer(j, "AssetSize", v.AssetSize)) return false;
    // Integer has only checked that the number fits the member's type; a negative size would pass
    // it.
    if (v.AssetSize < 0) return Fail("AssetSize", std::to_string(v.AssetSize) + " is negative");
    return String(j, "AssetVer", v.AssetVer) && String(j, "FolderName", v.FolderName) &&
           String(j, "DownloadUrl", v.DownloadUrl) && String(j, "DownloadUrl_Backup", v.DownloadUrl_Backup) &&
           String(j, "DownloadUrl_Oversea", v.DownloadUrl_Oversea) &&
           String(j, "DownloadUrl_Backup_Oversea", v.DownloadUrl_Backup_Oversea) &&
           Files(j, index, v.MD5Codes) && Integer(j, "uploadFileType", v.uploadFileType);
  }

  bool File(const Json& j, File2MD5Code& v) {
    if (!Object(j)) return false;
    return String(j, "fileName", v.fileName) && String(j, "md5Code", v.md5Code) &&
           Integer(j, "fileSize", v.fileSize);
  }

 private:
  // Extends the path for the members read inside it (a list element, a named asset).
  class Scope {
   public:
    // path and suffix are copies made before the members are moved from, so a caller may pass
    // path_ or suffix_ itself.
    Scope(StrictReader& r, std::string path, std::string suffix)
        : r_(r), savedPath_(std::move(r.path_)), savedSuffix_(r.suffix_) {
      r.path_ = std::move(path);
      r.suffix_ = std::move(suffix);
    }
    // Runs on failure too. The reason is already complete by then, since Fail builds it from the
    // path while the scope is open.
    ~Scope() {
      r_.path_ = std::move(savedPath_);
      r_.suffix_ = std::move(savedSuffix_);
    }

   private:
    StrictReader& r_;
    std::string savedPath_, savedSuffix_;
  };

  static std::string Quoted(const std::string& s) {
    constexpr size_t kMax = 64;  // a reason is one log line, not a copy of the text
    return DumpJson(Json(s.size() > kMax ? s.substr(0, kMax) + "..." : s));
  }

  static const char* Kind(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object: return "an object";
      case Json::value_t::array: return "an array";
      case Json::value_t::string: return "a string";
      case Json::value_t::boolean: return "a boolean";
      case Json::value_t::number_float: return "a fraction";
      case Json::value_t::null: return "null";
      // Signed and unsigned integers both end here.
      default: return "a number";
    }
  }

  std::string Where(const std::string& key) const {
    // With path "AllNormalAssets[2]", key "AssetSize" and the suffix of an asset "ui", this gives:
    // AllNormalAssets[2].AssetSize (asset "ui"). An empty path or key leaves out the dot.
    return (path_.empty() ? key : key.empty() ? path_ : path_ + "." + key) + suffix_;
  }

  bool Fail(const std::string& key, const std::string& what) {
    error_ = Where(key) + ": " + what;
    return false;
  }

  bool Object(const Json& j) {
    if (j.is_object()) return true;
    error_ = (path_.empty() ? "the copy" : path_) + suffix_ + ": expected an object, found " + Kind(j);
    return false;
  }

  // Missing and null members keep their defaults.
  static const Json* Member(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
  }

  bool String(const Json& j, const char* key, std::string& out) {
    const Json* v = Member(j, key);
    // An absent member is no failure: out stays as it is and the walk goes on.
    if (!v) return true;
    if (!v->is_string()) return Fail(key, std::string("expected a string, found ") + Kind(*v));
    out = v->get_ref<const std::string&>();
    return true;
  }

  template <class Int>
  bool Integer(const Json& j, const char* key, Int& out) {
    const Json* v = Member(j, key);
    if (!v) return true;
    // The parser's type decides, not the value: 1.0 is a fraction to it and is refused as well.
    if (v->is_number_float()) return Fail(key, DumpJson(*v) + " is not an integer");
    if (!v->is_number_integer()) return Fail(key, std::string("expected an integer, found ") + Kind(*v));
    bool fits;
    if (v->is_number_unsigned()) {
      // The parser holds non-negative integers as unsigned, so they are compared unsigned; read as
      // int64_t, a number above its maximum could turn negative and slip through. For a 32-bit
      // member 5000000000 exceeds 2147483647 and is refused.
      fits = v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<Int>::max());
    } else {
      int64_t n = v->get<int64_t>();
      fits = n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max();
    }
    if (!fits) return Fail(key, DumpJson(*v) + " does not fit " + std::to_string(sizeof(Int) * 8) + " bits");
    out = v->get<Int>();
    return true;
  }

  // An asset's file list, from the parse's sink when it took it.
  bool Files(const Json& j, size_t asset, File2MD5CodeList& out) {
    const Json* v = Member(j, "MD5Codes");
    StreamedFiles* taken = streamed_ && asset < streamed_->size() ? &(*streamed_)[asset] : nullptr;
    // Without a streamed list, List does the work: it leaves files empty for an absent member,
    // reports one that is not an array, and otherwise converts the elements.
    if (!v || !v->is_array() || !taken || !taken->streamed) {
      std::vector<File2MD5Code> files;
      if (!List(j, "MD5Codes", files, &StrictReader::File)) return false;
      out = std::move(files);
      return true;
    }
    if (taken->failed) {
      // The sink stops at the first misfit, so the number of records read is that element's index:
      // after 12 good ones the path ends in ".MD5Codes[12]". The element is read once more here
      // only to get its reason with the full path, which the sink did not know.
      Scope at(*this, path_ + ".MD5Codes[" + std::to_string(taken->files.size()) + "]", suffix_);
      File2MD5Code unused;
      return File(*taken->failed, unused);
    }
    taken->files.shrink_to_fit();  // a list grown element by element holds up to twice its room
    out = std::move(taken->files);
    return true;
  }

  template <class T>
  bool List(const Json& j, const char* key, std::vector<T>& out, bool (StrictReader::*element)(const Json&, T&)) {
    const Json* v = Member(j, key);
    if (!v) return true;
    if (!v->is_array()) return Fail(key, std::string("expected an array, found ") + Kind(*v));
    // Built before the loop, since each Scope replaces path_ with the path of its element.
    const std::string listPath = path_.empty() ? key : path_ + "." + key;
    std::vector<T> items(v->size());
    for (size_t i = 0; i < items.size(); ++i) {
      Scope at(*this, listPath + "[" + std::to_string(i) + "]", suffix_);
      // Tells Asset which slot of the streamed lists is its own.
      index_ = i;
      if (!(this->*element)((*v)[i], items[i])) return false;
    }
    // Handed over only when every element fitted; a failure leaves out as it was.
    out = std::move(items);
    return true;
  }

  std::vector<StreamedFiles>* streamed_;
  size_t index_ = 0;    // of the list element being read
  std::string path_;    // of the record being read; empty at the top
  std::string suffix_;  // names the asset whose members are read
  std::string error_;
};

void FileListSink::Element(std::span<const ferry::platform::JsonStep> element, Json&& value) {
  StreamedFiles& list = assets[element[1].index];
  // Later elements are skipped even if they fit, so that files.size() goes on naming the one that
  // failed.
  if (list.failed) return;
  File2MD5Code file;
  // This reader's reason would lack the path, so the value itself is kept for StrictReader::Files
  // to explain.
  if (StrictReader().File(value, file)) list.files.push_back(std::move(file));
  else list.failed = std::move(value);
}

// Brings the strict rules to nlohmann's conversions, so get<HotUpdateConfig>() refuses what Read
// refuses. A misfit is thrown as the library's own type error, 302, which callers of its getters
// may already catch.
template <class T>
void ReadOrThrow(const Json& j, T& v, bool (StrictReader::*read)(const Json&, T&)) {
  StrictReader reader;
  // A fresh value, so members missing from the JSON get their defaults rather than what v held,
  // and v is untouched when this throws.
  T value{};
  if (!(reader.*read)(j, value)) throw nlohmann::detail::type_error::create(302, reader.error(), &j);
  v = std::move(value);
}

}  // namespace

void to_json(Json& j, const File2MD5Code& v) {
  j = Json::object();
  j["fileName"] = v.fileName;
  j["md5Code"] = v.md5Code;
  j["fileSize"] = v.fileSize;
}

// An empty list becomes an empty array, not null.
void to_json(Json& j, const File2MD5CodeList& v) { j = v.Files(); }

// A new member belongs in three places: here, in Write below, and in StrictReader::Asset. Left out
// of Write it is missing from the saved text; left out of the reader it is ignored on reading.
void to_json(Json& j, const AssetHotUpdateData& v) {
  j = Json::object();
  j["AssetName"] = v.AssetName;
  j["AssetSize"] = v.AssetSize;
  j["AssetVer"] = v.AssetVer;
  j["FolderName"] = v.FolderName;
  j["DownloadUrl"] = v.DownloadUrl;
  j["DownloadUrl_Backup"] = v.DownloadUrl_Backup;
  j["DownloadUrl_Oversea"] = v.DownloadUrl_Oversea;
  j["DownloadUrl_Backup_Oversea"] = v.DownloadUrl_Backup_Oversea;
  j["MD5Codes"] = v.MD5Codes;
  j["uploadFileType"] = v.uploadFileType;
}

void to_json(Json& j, const HotUpdateConfig& v) {
  j = Json::object();
  j["GameVer"] = v.GameVer;
  j["GameVerInnerCode"] = v.GameVerInnerCode;
  j["ShopVer"] = v.ShopVer;
  j["VersionAccumulate"] = v.VersionAccumulate;
  j["HotUpdateVersion"] = v.HotUpdateVersion;
  j["WxTextureCDN"] = v.WxTextureCDN;
  j["AllNormalAssets"] = v.AllNormalAssets;
  j["uploadFileType"] = v.uploadFileType;
}

void from_json(const Json& j, File2MD5Code& v) { ReadOrThrow(j, v, &StrictReader::File); }
void from_json(const Json& j, AssetHotUpdateData& v) { ReadOrThrow(j, v, &StrictReader::Asset); }
void from_json(const Json& j, HotUpdateConfig& v) { ReadOrThrow(j, v, &StrictReader::Config); }

// On failure out keeps its old content, and error, if given, tells text that is not JSON from JSON
// that does not fit.
bool HotUpdateConfig::Read(std::string_view text, HotUpdateConfig& out, std::string* error) {
  FileListSink files;
  auto j = ferry::platform::ParseJson(text, files);
  if (!j) {
    if (error) *error = "not JSON: " + j.error().text;
    return false;
  }
  // Holds a pointer into files and moves the records out of it, so files must outlive the reader
  // and serves for one walk.
  StrictReader reader(&files.assets);
  HotUpdateConfig value;
  if (!reader.Config(*j, value)) {
    if (error) *error = reader.error();
    return false;
  }
  out = std::move(value);
  return true;
}

namespace {

// The text to_json and DumpJson give, written straight from the records: the copy as JSON values
// would take several times the text's size.
void Write(const HotUpdateConfig& c, ferry::platform::JsonWriter& w) {
  auto text = [&w](const char* key, const std::string& value) {
    w.Key(key);
    w.String(value);
  };
  auto number = [&w](const char* key, int64_t value) {
    w.Key(key);
    w.Integer(value);
  };
  w.BeginObject();
  text("GameVer", c.GameVer);
  number("GameVerInnerCode", c.GameVerInnerCode);
  number("ShopVer", c.ShopVer);
  number("VersionAccumulate", c.VersionAccumulate);
  number("HotUpdateVersion", c.HotUpdateVersion);
  text("WxTextureCDN", c.WxTextureCDN);
  w.Key("AllNormalAssets");
  w.BeginArray();
  for (const AssetHotUpdateData& a : c.AllNormalAssets) {
    w.BeginObject();
    text("AssetName", a.AssetName);
    number("AssetSize", a.AssetSize);
    text("AssetVer", a.AssetVer);
    text("FolderName", a.FolderName);
    text("DownloadUrl", a.DownloadUrl);
    text("DownloadUrl_Backup", a.DownloadUrl_Backup);
    text("DownloadUrl_Oversea", a.DownloadUrl_Oversea);
    text("DownloadUrl_Backup_Oversea", a.DownloadUrl_Backup_Oversea);
    w.Key("MD5Codes");
    w.BeginArray();
    for (const File2MD5Code& f : a.MD5Codes) {
      w.BeginObject();
      text("fileName", f.fileName);
      text("md5Code", f.md5Code);
      number("fileSize", f.fileSize);
      w.EndObject();
    }
    w.EndArray();
    number("uploadFileType", a.uploadFileType);
    w.EndObject();
  }
  w.EndArray();
  number("uploadFileType", c.uploadFileType);
  w.EndObject();
}

// Writes twice: the first pass only measures, so the second can reserve the whole text at once
// instead of growing it. Both writers need the same indented flag, or the measured size is not
// that of the text.
std::string Write(const HotUpdateConfig& c, bool indented) {
  ferry::platform::JsonWriter measure(indented, true);
  Write(c, measure);
  ferry::platform::JsonWriter w(indented);
  w.Reserve(measure.size());
  Write(c, w);
  return w.Take();
}

}  // namespace

// Writes one complete object into the caller's writer, so a configuration can stand as a value
// inside a larger document.
void HotUpdateConfig::WriteJson(ferry::platform::JsonWriter& w) const { Write(*this, w); }

std::string HotUpdateConfig::ToCompactJson() const { return Write(*this, false); }

std::string HotUpdateConfig::ToIndentedJson() const { return Write(*this, true); }

}  // namespace Framework::Inner
