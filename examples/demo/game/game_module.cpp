// The demo game's code module. The launcher loads it from its bytes and calls FerryModuleEntry,
// which registers the components that the entry bundle's "GameStart" template uses.
#include <string>

#include "ferry/platform/asset_bundle.h"
#include "ferry/platform/code_module.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

extern "C" const char* Ferry_Json_Name();  // from the supplementary library Ferry.Json.dll

namespace demo {

using ferry::platform::Json;

class DemoGameStart : public ferry::platform::Component, public ferry::platform::SerializedFields {
 public:
  void ReadFields(const Json& fields) override { message_ = fields.value("message", std::string("hello")); }
  void Start() override {
    ferry::platform::Log::Info("[Demo] GameStart: " + message_ + " (linked against " + Ferry_Json_Name() + ")");
  }

 private:
  std::string message_;
};

}  // namespace demo

extern "C" __attribute__((visibility("default"))) int FerryModuleEntry(ferry::platform::ModuleHost* host) {
  if (!host || host->version != 1) return 1;
  ferry::platform::Engine::Get().RegisterComponentType<demo::DemoGameStart>("DemoGameStart");
  return 0;
}
