#pragma once
// The command line of ferry-pack: packing (no command word), "verify" and "keygen". Options take
// "--opt value" or "--opt=value"; numbers are whole numbers and nothing else.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/pack.h"
#include "tools/pack/verify.h"

namespace ferry::tools {

struct CommandLine {
  enum class Command { kPack, kVerify, kKeygen };
  Command command = Command::kPack;
  PackOptions options;           // kPack
  VerifyOptions verify;          // kVerify
  std::filesystem::path keyDir;  // kKeygen
  bool help = false;
  bool version = false;
  bool quiet = false;
};

// args without the program name. nullopt with a one-line reason in error for a usage mistake;
// files named by options (password, keys) are read here, so their faults count as such.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace ferry::tools
