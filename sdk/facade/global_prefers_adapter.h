#pragma once
// Static access to the persistent preference store for the launcher and the game's code. Each
// operation is one call to the store, which saves every change itself.

#include <cstdint>
#include <string>

namespace Framework::Adapter::GlobalSDK {

class GlobalPrefersAdapter {
 public:
  GlobalPrefersAdapter() = delete;

  static void SetPrefers_Int(const std::string& key, int32_t value);
  static int32_t GetPrefers_Int(const std::string& key);  // 0 when absent
  static void SavePrefers_Float(const std::string& key, float value);
  static float GetPrefers_Float(const std::string& key);  // 0 when absent
  static void SetPrefers_String(const std::string& key, const std::string& value);
  static std::string GetPrefers_String(const std::string& key);  // "" when absent
  static bool Prefers_HasKey(const std::string& key);
};

}  // namespace Framework::Adapter::GlobalSDK
