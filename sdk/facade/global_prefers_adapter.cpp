/*
 * Forwards preference reads and writes to ferry::platform::Preferences, keeping no copy of its
 * own; the getters supply the fallback value for an absent key.
 */
#include "ferry/sdk/facade/global_prefers_adapter.h"

#include "ferry/platform/preferences.h"

namespace Framework::Adapter::GlobalSDK {

namespace Prefs = ferry::platform::Preferences;

void GlobalPrefersAdapter::SetPrefers_Int(const std::string& key, int32_t value) { Prefs::SetInt(key, value); }
int32_t GlobalPrefersAdapter::GetPrefers_Int(const std::string& key) { return Prefs::GetInt(key, 0); }
void GlobalPrefersAdapter::SavePrefers_Float(const std::string& key, float value) { Prefs::SetFloat(key, value); }
float GlobalPrefersAdapter::GetPrefers_Float(const std::string& key) { return Prefs::GetFloat(key, 0.0f); }
void GlobalPrefersAdapter::SetPrefers_String(const std::string& key, const std::string& value) {
  Prefs::SetString(key, value);
}
std::string GlobalPrefersAdapter::GetPrefers_String(const std::string& key) { return Prefs::GetString(key, ""); }
// Tells a stored 0 or "" from an absent key, which the getters report alike: after
// SetPrefers_Int("k", 0), GetPrefers_Int("k") still gives 0, but this returns true.
bool GlobalPrefersAdapter::Prefers_HasKey(const std::string& key) { return Prefs::HasKey(key); }

}  // namespace Framework::Adapter::GlobalSDK
