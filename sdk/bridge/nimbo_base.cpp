#include "sdk/bridge/nimbo_base.h"

#include "platform/game_object.h"
#include "platform/log.h"
#include "sdk/bridge/nimbo_callback_manager.h"

namespace NimboNS {

namespace Log = ferry::platform::Log;

void NimboBase::InitCallbackManager() {
  Log::Info("InitCallbackManager");
  Log::Info("PluginSDK-version-" + PLUGIN_SDK_VERSION);
  auto* object = ferry::platform::GameObject::Create("NimboManager");
  object->AddComponent<NimboCallbackManager>();
  // A receiver that existed before (placed in a scene by hand) keeps the role; the new one has
  // removed itself already.
  if (object->GetComponent<NimboCallbackManager>() != NimboCallbackManager::Instance())
    Log::Warning(
        "There is already a NimboCallbackManager in the scene: it was placed there by hand. Please remove it from "
        "the scene.");
}

}  // namespace NimboNS
