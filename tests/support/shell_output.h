#pragma once
// What a shell command prints on its standard output, run in a folder (other tools' view of the
// files a test made: unzip, zipinfo). Its errors are dropped.

#include <cstdio>
#include <filesystem>
#include <string>

namespace ferry::test {

inline std::string ShellOutput(const std::filesystem::path& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir.string() + "' && " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace ferry::test
