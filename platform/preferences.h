#pragma once
// The persistent preference store: int32, float and string values under string keys, in one flat
// namespace (a key holds one value of one type; setting it with another type replaces it).
//
// The store lives in the data folder as "prefs.json" and is loaded at first use (again whenever
// the data folder changes). Every change is written at once, atomically, so a process killed at
// any moment leaves the store as it was before or after that change. A store file that cannot be
// read is reported as a warning and replaced by an empty store.
//
// Reading a key with a type other than the one stored gives the default, as if it were absent.
// Main thread in the launcher; the store itself is guarded, so other threads do no harm.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ferry/platform/preference_store.h"

namespace ferry::platform::Preferences {

inline constexpr const char* kFileName = "prefs.json";

void SetInt(const std::string& key, int32_t value);
int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
void SetFloat(const std::string& key, float value);
float GetFloat(const std::string& key, float defaultValue = 0.0f);
void SetString(const std::string& key, const std::string& value);
std::string GetString(const std::string& key, const std::string& defaultValue = {});
bool HasKey(const std::string& key);
void DeleteKey(const std::string& key);

// Forgets what is in memory: the next call loads the store file again.
void Reload();
// From now on every call goes to store instead of "prefs.json"; null goes back to the file.
void InstallStore(std::shared_ptr<PreferenceStore> store);
// Where the store is kept: the data folder + kFileName (empty when no data folder is configured).
std::filesystem::path StorePath();

}  // namespace ferry::platform::Preferences
