// A game module as the launcher loads it: registers a component type through its entry.
#include "ferry/platform/code_module.h"
#include "ferry/platform/engine.h"

extern "C" int FerryTestMetaValue();

namespace {
class ModuleComponent : public ferry::platform::Component {
 public:
  void Awake() override { gameObject()->SetName("made by module " + std::to_string(FerryTestMetaValue())); }
};
}  // namespace

extern "C" __attribute__((visibility("default"))) int FerryModuleEntry(ferry::platform::ModuleHost* host) {
  if (!host || host->version != 1) return 1;
  ferry::platform::Engine::Get().RegisterComponentType<ModuleComponent>("ModuleComponent");
  return 0;
}
