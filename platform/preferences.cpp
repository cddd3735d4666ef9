/*
 * Keeps typed values under string keys in one process-wide map and mirrors that map to a JSON
 * file. The Set, Get, HasKey and DeleteKey calls first look for an installed host store and
 * forward to it when there is one. Otherwise they go through Loaded, which takes the store's
 * mutex, loads the file if needed and hands the store back still locked. A change rewrites the
 * whole file before the lock is released, while a read is answered from memory.
 */
#include "ferry/platform/preferences.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

#include "ferry/platform/application.h"
#include "ferry/platform/atomic_file.h"
#include "ferry/platform/json.h"
#include "ferry/platform/log.h"

namespace ferry::platform::Preferences {
namespace {

using Value = std::variant<int32_t, float, std::string>;

// The mutex guards the other three fields. An empty path means that there is no data folder, and
// it turns Save into a no-op.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  std::filesystem::path path;
  std::map<std::string, Value> values;
};

// A host's store, when it installed one.
std::mutex g_installedMutex;
std::shared_ptr<PreferenceStore> g_installed;

// Hands out a copy of the pointer, so the host's store stays alive through the caller's use of it
// even if InstallStore replaces it meanwhile. The lock is released before the store's own code
// runs.
std::shared_ptr<PreferenceStore> Installed() {
  std::lock_guard lock(g_installedMutex);
  return g_installed;
}

// Created at first use and not deleted, so code that runs during static destruction can still
// reach it.
Store& TheStore() {
  static auto* s = new Store();
  return *s;
}

constexpr int kFormat = 1;

Json FloatToJson(float f) {
  // JSON has no NaN or infinities; they are kept as text so the type stays exact.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  // Widening to double is exact, so the stored number stands for precisely this float.
  return static_cast<double>(f);
}

// On false, out is left as it was.
bool FloatFromJson(const Json& j, float& out) {
  if (j.is_number()) {
    double d = j.get<double>();
    // A finite number beyond float's range, such as 1e39, has no float to become, and the cast
    // would be undefined behaviour.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
  }
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const std::string&>();
  if (s == "NaN") out = std::numeric_limits<float>::quiet_NaN();
  else if (s == "Infinity") out = std::numeric_limits<float>::infinity();
  else if (s == "-Infinity") out = -std::numeric_limits<float>::infinity();
  else return false;
  return true;
}

// The type is written beside each value because a JSON number alone does not tell the int 1 from
// the float 1.0.
std::string Serialize(const std::map<std::string, Value>& values) {
  Json entries = Json::object();
  for (const auto& [key, value] : values) {
    Json e = Json::object();
    if (const auto* i = std::get_if<int32_t>(&value)) {
      e["type"] = "int";
      e["value"] = *i;
    } else if (const auto* f = std::get_if<float>(&value)) {
      e["type"] = "float";
      e["value"] = FloatToJson(*f);
    } else {
      e["type"] = "string";
      e["value"] = std::get<std::string>(value);
    }
    entries[key] = std::move(e);
  }
  Json root = Json::object();
  root["format"] = kFormat;
  root["entries"] = std::move(entries);
  return DumpJson(root, true);
}

// Empty error text on success.
std::string Parse(const std::string& text, std::map<std::string, Value>& out) {
  auto root = ParseJson(text);
  if (!root) return "not JSON: " + root.error().text;
  if (!root->is_object()) return "not a JSON object";
  const Json* format = root->contains("format") ? &(*root)["format"] : nullptr;
  if (!format || !format->is_number_integer() || format->get<int>() != kFormat) return "unknown format";
  if (!root->contains("entries") || !(*root)["entries"].is_object()) return "no entries";
  for (const auto& [key, e] : (*root)["entries"].items()) {
    if (!e.is_object() || !e.contains("type") || !e.contains("value") || !e["type"].is_string())
      return "bad entry \"" + key + "\"";
    const std::string& type = e["type"].get_ref<const std::string&>();
    const Json& v = e["value"];
    if (type == "int" && v.is_number_integer()) {
      // Read as 64 bits so that 3000000000 is seen as out of range instead of wrapping to a
      // negative int.
      auto n = v.get<int64_t>();
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return "int out of range for \"" + key + "\"";
      out[key] = static_cast<int32_t>(n);
    } else if (type == "float") {
      float f = 0;
      if (!FloatFromJson(v, f)) return "bad float for \"" + key + "\"";
      out[key] = f;
    } else if (type == "string" && v.is_string()) {
      out[key] = v.get<std::string>();
    } else {
      return "bad entry \"" + key + "\"";
    }
  }
  return {};
}

// Call with the store's mutex held. A failed write is only logged: memory keeps the new value, and
// the next change writes the whole map again.
void Save(Store& s) {
  if (s.path.empty()) return;
  auto written = WriteFileAtomically(s.path, Serialize(s.values));
  if (!written) Log::Error("[Preferences] cannot save the preferences: " + written.error().text);
}

void LoadLocked(Store& s) {
  s.values.clear();
  // Set before anything can return early, so a missing folder or file counts as loaded and is not
  // tried again at each call.
  s.loaded = true;
  const std::string& dataPath = Application::persistentDataPath();
  if (dataPath.empty()) {
    s.path.clear();
    Log::Warning("[Preferences] no data folder is configured; preferences are kept in memory only");
    return;
  }
  s.path = std::filesystem::path(dataPath) / kFileName;
  RemoveAtomicWriteLeftovers(s.path);

  std::error_code ec;
  // No file yet is the normal first start: the map stays empty without a warning, and the first
  // change creates the file.
  if (!std::filesystem::exists(s.path, ec)) return;
  std::ifstream in(s.path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string problem;
  // Tells whether the file could be opened. An empty file passes this test and is left to Parse to
  // judge.
  if (!in) {
    problem = "cannot be read";
  } else {
    // Parse fills its map as it goes, so entries before a bad one would remain. A local map keeps
    // a half-read file out of the store.
    std::map<std::string, Value> values;
    problem = Parse(text.str(), values);
    if (problem.empty()) s.values = std::move(values);
  }
  if (!problem.empty()) {
    Log::Warning("[Preferences] the preference file " + s.path.string() + " is damaged (" + problem +
                 "); it is replaced by an empty store");
    // The values were cleared at the start, so this writes an empty store over the damaged file.
    Save(s);
  }
}

// The lock is handed to the caller, who must hold it for as long as the returned reference is in
// use.
Store& Loaded(std::unique_lock<std::mutex>& lock) {
  Store& s = TheStore();
  lock = std::unique_lock(s.mutex);
  const std::string& dataPath = Application::persistentDataPath();
  // Compares the folder in force now with the one last loaded. Going from a folder to none leaves
  // a non-empty path, which counts as moved and drops to memory only.
  bool moved = dataPath.empty() ? !s.path.empty() : s.path != std::filesystem::path(dataPath) / kFileName;
  if (!s.loaded || moved) LoadLocked(s);
  return s;
}

void Set(const std::string& key, Value value) {
  std::unique_lock<std::mutex> lock;
  Store& s = Loaded(lock);
  auto it = s.values.find(key);
  // The index is the stored type, so replacing int 1 with float 1.0 is written. By bytes, 0.0f and
  // -0.0f also differ, though they compare equal.
  if (it != s.values.end() && it->second.index() == value.index()) {
    // Same type and same bits: nothing to write (NaN compares unequal, so compare bytes for floats).
    bool same = std::holds_alternative<float>(value)
                    ? std::memcmp(&std::get<float>(value), &std::get<float>(it->second), sizeof(float)) == 0
                    : it->second == value;
    if (same) return;
  }
  s.values[key] = std::move(value);
  Save(s);
}

// T must be one of Value's alternatives. The result is a copy, since the lock ends with this call.
template <class T>
T Get(const std::string& key, T defaultValue) {
  std::unique_lock<std::mutex> lock;
  Store& s = Loaded(lock);
  auto it = s.values.find(key);
  if (it == s.values.end()) return defaultValue;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return defaultValue;
}

}  // namespace

void InstallStore(std::shared_ptr<PreferenceStore> store) {
  std::lock_guard lock(g_installedMutex);
  // The previous store may be destroyed here with the mutex held, so its destructor must not call
  // back into these functions.
  g_installed = std::move(store);
}

void SetInt(const std::string& key, int32_t value) {
  if (auto store = Installed()) return store->SetInt(key, value);
  Set(key, value);
}
int32_t GetInt(const std::string& key, int32_t defaultValue) {
  if (auto store = Installed()) return store->GetInt(key, defaultValue);
  return Get<int32_t>(key, defaultValue);
}
void SetFloat(const std::string& key, float value) {
  if (auto store = Installed()) return store->SetFloat(key, value);
  Set(key, value);
}
float GetFloat(const std::string& key, float defaultValue) {
  if (auto store = Installed()) return store->GetFloat(key, defaultValue);
  return Get<float>(key, defaultValue);
}
void SetString(const std::string& key, const std::string& value) {
  if (auto store = Installed()) return store->SetString(key, value);
  Set(key, value);
}
std::string GetString(const std::string& key, const std::string& defaultValue) {
  if (auto store = Installed()) return store->GetString(key, defaultValue);
  return Get<std::string>(key, defaultValue);
}

bool HasKey(const std::string& key) {
  if (auto store = Installed()) return store->HasKey(key);
  std::unique_lock<std::mutex> lock;
  Store& s = Loaded(lock);
  // The type plays no part: a key holding a string exists, though GetInt gives the default for it.
  return s.values.count(key) > 0;
}

void DeleteKey(const std::string& key) {
  if (auto store = Installed()) return store->DeleteKey(key);
  std::unique_lock<std::mutex> lock;
  Store& s = Loaded(lock);
  // Deleting an absent key leaves the file untouched.
  if (s.values.erase(key) > 0) Save(s);
}

// Does not use Loaded, which might read the file just to drop it again. An installed host store is
// not told.
void Reload() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.loaded = false;
  s.values.clear();
}

// Worked out from the current folder and not from the loaded store, so it needs no lock and
// triggers no load.
std::filesystem::path StorePath() {
  const std::string& dataPath = Application::persistentDataPath();
  return dataPath.empty() ? std::filesystem::path() : std::filesystem::path(dataPath) / kFileName;
}

}  // namespace ferry::platform::Preferences
