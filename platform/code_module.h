#pragma once
// The code-module runtime: loads the game's code, shipped as shared libraries, from their bytes.
//
// A supplementary library (the metadata files) is loaded with global symbol visibility so that the
// game module may link against it. The game module ("HotUpdate.dll") exports one C entry,
// `FerryModuleEntry`, called once after loading; through it the module registers its component
// types with the engine. Bytes are loaded from an anonymous in-memory file; where the system has
// none, from a private file in the data folder.
//
// Main thread. Loaded code stays loaded for the rest of the process.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ferry/platform/code_module_runtime.h"

namespace ferry::platform {

struct ModuleHost;

// The game module's entry point, by this exact name.
extern "C" {
using FerryModuleEntryFn = int (*)(ModuleHost* host);
}
inline constexpr const char* kModuleEntrySymbol = "FerryModuleEntry";

// What the host hands the module's entry. The module reaches the engine through the launcher's
// exported symbols; this carries what is only known at run time.
struct ModuleHost {
  int version = 1;
  const char* dataPath = nullptr;
};

namespace CodeRuntime {
// Superset mode as the launcher asks for it; other values are accepted and treated the same.
inline constexpr int kHomologousImageModeSuperSet = 1;

// Loads a supplementary library. Returns 0 on success, a negative code otherwise (the error is
// logged). The launcher does not examine the code.
int LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, const std::string& name, int mode);

// Loads the game module and calls its entry. Returns an empty text on success, else the error.
std::string LoadAssembly(std::span<const uint8_t> bytes, const std::string& name);

// From now on both loaders go to runtime instead of the shared-library loader; null goes back.
void InstallRuntime(std::shared_ptr<CodeModuleRuntime> runtime);
// The shared-library loader itself, whatever is installed: for a runtime that adds to it.
CodeModuleRuntime& SharedLibraryRuntime();

// For tests: where fallback files go when no in-memory file can be made.
void SetFallbackFolder(const std::string& folder);
// For tests: forces the fallback path.
void SetForceFileFallback(bool force);
}  // namespace CodeRuntime

}  // namespace ferry::platform
