#pragma once
// Where the launcher's preferences are kept. Ferry's own store is "prefs.json" in the data folder
// (platform/preferences.h); a host with a key-value store of its own installs it instead, so that
// the game and the engine see one set of preferences.
//
// Calls come from the main thread; a store the game's code also uses from other threads guards
// itself. Reading a key with another type than the one stored gives the default.

#include <cstdint>
#include <string>

namespace ferry::platform {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual void SetInt(const std::string& key, int32_t value) = 0;
  virtual int32_t GetInt(const std::string& key, int32_t defaultValue) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;
  virtual float GetFloat(const std::string& key, float defaultValue) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
  virtual bool HasKey(const std::string& key) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
};

}  // namespace ferry::platform
