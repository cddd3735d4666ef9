#pragma once
// What loads the game's code. Ferry's own runtime loads shared libraries from their bytes
// (platform/code_module.h); a host whose engine has its own code runtime installs that instead.
//
// Main thread. The same contract as CodeRuntime's functions: the metadata loader returns 0 or a
// negative code (and logs why); the game loader returns an empty text or the error.

#include <cstdint>
#include <span>
#include <string>

namespace ferry::platform {

class CodeModuleRuntime {
 public:
  virtual ~CodeModuleRuntime() = default;
  virtual int LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, const std::string& name, int mode) = 0;
  virtual std::string LoadAssembly(std::span<const uint8_t> bytes, const std::string& name) = 0;
};

}  // namespace ferry::platform
