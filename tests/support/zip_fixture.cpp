#include "tests/support/zip_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace ferry::test {

namespace {
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
}  // namespace

void MakeZip(const std::filesystem::path& zipPath, const std::map<std::string, std::string>& files) {
  TempDir staging;
  std::string names;
  for (const auto& [rel, bytes] : files) {
    WriteFile(staging / rel, bytes);
    names += ' ';
    names += Quote(rel);
  }
  std::filesystem::remove(zipPath);
  std::string cmd = "cd " + Quote(staging.str()) + " && zip -q -X " + Quote(std::filesystem::absolute(zipPath).string()) + names;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed: " + cmd);
}

}  // namespace ferry::test
