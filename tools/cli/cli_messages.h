#pragma once
// The command-line tools' shared wording of CLI11's parse results: one line that names the option
// or the word at fault, the same in every tool.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace ferry::tools {

// CLI11 says "--out: 1 required TEXT missing"; the tools name the option and the need.
inline std::string Reworded(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find("missing") != std::string::npos) {
    if (auto colon = what.find(':'); colon != std::string::npos) return what.substr(0, colon) + " needs a value";
  }
  return what;
}

// The first word nobody took, as a mistake to name.
inline std::optional<std::string> Leftover(const CLI::App& app, bool commandsAllowed) {
  const auto rest = app.remaining();
  if (rest.empty()) return std::nullopt;
  const std::string& first = rest.front();
  if (first.starts_with("-")) return "unknown option " + first.substr(0, first.find('='));
  return (commandsAllowed ? "unknown command " : "unexpected argument ") + first;
}

}  // namespace ferry::tools
