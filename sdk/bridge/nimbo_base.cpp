#include "ferry/sdk/bridge/nimbo_base.h"

#include <optional>
#include <utility>

#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

namespace NimboNS {

namespace Log = ferry::platform::Log;

void NimboBase::logCustomEventJson(const NString& eventName, JsonMapText data) {
  std::optional<Json> map;
  if (data.text) {
    if (auto parsed = ferry::platform::ParseJson(*data.text)) map = std::move(*parsed);
  }
  data.text.reset();
  if (map && map->is_object()) logCustomEvent(eventName, std::move(map->get_ref<JsonMap&>()));
  else logCustomEvent(eventName, std::nullopt);
}

void NimboBase::InitCallbackManager() {
  Log::Info("InitCallbackManager");
  Log::Info("PluginSDK-version-" + PLUGIN_SDK_VERSION);
  // A receiver placed in a scene by hand keeps the role. No second object is made: the Java side
  // addresses one name, and an empty duplicate under it would only stand in the way.
  if (auto* placed = NimboCallbackManager::Instance()) {
    Log::Warning(
        "There is already a NimboCallbackManager in the scene: it was placed there by hand. Please remove it from "
        "the scene.");
    placed->gameObject()->SetName(kReceiverObjectName);
    return;
  }
  auto* object = ferry::platform::GameObject::Create(kReceiverObjectName);
  object->AddComponent<NimboCallbackManager>();
}

}  // namespace NimboNS
