/*
 * Builds and tests archives by running the zip and unzip commands through the shell, with Quote
 * wrapping each path, entry name and password as one literal word.
 */
#include "tests/support/zip_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace ferry::test {

namespace {
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A quote cannot be escaped inside single quotes, so close, add an escaped one and reopen: a'b
    // becomes 'a'\''b'.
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
  // zip adds to an existing archive, so entries from an earlier one would stay.
  std::filesystem::remove(zipPath);
  // Absolute, because after the cd a relative path would resolve inside the staging folder.
  std::string cmd = "cd " + Quote(staging.str()) + " && zip -q -X " + Quote(std::filesystem::absolute(zipPath).string()) + names;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed: " + cmd);
}

}  // namespace ferry::test

namespace ferry::test {

bool EveryEntryRefusesPassword(const std::filesystem::path& zipPath, const std::string& password,
                               const std::string& entry) {
  std::string cmd = "unzip -tq -P ";
  cmd += Quote(password);
  cmd += ' ';
  cmd += Quote(zipPath.string());
  if (!entry.empty()) {
    cmd += ' ';
    cmd += Quote(entry);
  }
  // popen captures only stdout, and the checks below also need what unzip reports on stderr.
  cmd += " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // An entry whose header passed the check reads as damage: "bad CRC", "invalid compressed data".
  return out.find("incorrect password") != std::string::npos && out.find("bad CRC") == std::string::npos &&
         out.find("invalid") == std::string::npos && out.find("error:") == std::string::npos;
}

}  // namespace ferry::test
