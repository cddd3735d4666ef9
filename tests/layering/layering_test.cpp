// The folders are the architecture: a subsystem includes only from the folders below it, so that
// each library links against its declared dependencies and nothing above it. This reads every
// quoted #include of the tree and names the file and line of any edge that points up. The
// libraries' headers are reached as "ferry/<folder>/..." everywhere, as an installed copy is.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::set<std::string> kCore = {"platform", "util", "sdk", "net", "ui", "launch"};

// What each folder may include besides itself. The free folders (tests and the like) include
// anything; a folder in neither table is an error, so that a new one gets its place decided.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"platform", {}},
    {"util", {"platform"}},
    {"sdk", {"platform"}},
    {"net", {"platform", "util", "sdk"}},
    {"ui", {"platform", "sdk"}},
    {"launch", {"platform", "util", "sdk", "net", "ui"}},
    {"tools", {"platform", "util", "sdk", "net", "ui", "launch"}},
    {"app", {"platform", "util", "sdk", "net", "ui", "launch", "tools"}},
};
const std::set<std::string> kFree = {"tests", "bench", "fuzz", "examples"};
// Folders without C++ sources of the tree's own.
const std::set<std::string> kSkipped = {"build", "cmake", "docs", "java"};

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kExts = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"};
  return kExts.count(p.extension().string()) != 0;
}

// "file:line: message" for every upward or unknown edge below root.
std::vector<std::string> UpwardIncludes(const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> found;
  std::set<std::string> known = kFree;
  for (const auto& [folder, below] : kAllowed) known.insert(folder);

  for (const auto& top : fs::directory_iterator(root)) {
    std::string folder = top.path().filename().string();
    if (!top.is_directory() || folder.starts_with(".") || kSkipped.count(folder)) continue;
    bool free = kFree.count(folder) != 0;
    auto allowed = kAllowed.find(folder);
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      std::string rel = fs::relative(entry.path(), root).generic_string();
      if (!free && allowed == kAllowed.end()) {
        found.push_back(rel + ": folder '" + folder + "' has no place in the layering table");
        break;
      }
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        std::string target = m[1].str();
        auto slash = target.find('/');
        if (slash == std::string::npos) continue;  // beside the including file
        std::string to = target.substr(0, slash);
        if (kCore.count(to)) {
          found.push_back(rel + ":" + std::to_string(number) + ": write \"ferry/" + target + "\", as an installed copy reads it");
          continue;
        }
        if (to == "ferry") {
          auto next = target.find('/', slash + 1);
          to = next == std::string::npos ? "" : target.substr(slash + 1, next - slash - 1);
        }
        if (free || to == folder || !known.count(to) || allowed->second.count(to)) continue;
        found.push_back(rel + ":" + std::to_string(number) + ": " + folder + "/ includes \"" + target +
                        "\" from above it");
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Tests that the tree itself has no upward include.
TEST(Layering, SourceTreeIncludesOnlyDownward) {
  auto found = UpwardIncludes(FERRY_SOURCE_DIR);
  std::string report;
  for (const auto& f : found) report += f + "\n";
  EXPECT_TRUE(found.empty()) << report;
}

// Tests that the check names each kind of bad edge, and lets the allowed ones and the free
// folders pass.
TEST(Layering, NamesFileAndLineOfEachUpwardEdge) {
  struct Case {
    const char* file;
    const char* text;
    const char* expected;  // nullptr: allowed
  };
  const Case cases[] = {
      {"net/a.h", "#pragma once\n\n#include \"ferry/launch/singleton.h\"\n",
       "net/a.h:3: net/ includes \"ferry/launch/singleton.h\" from above it"},
      {"ui/b.cpp", "#include \"ferry/ui/b.h\"\n  #  include \"ferry/net/download.h\"\n",
       "ui/b.cpp:2: ui/ includes \"ferry/net/download.h\" from above it"},
      {"platform/deep/c.h", "#include \"ferry/util/x.h\"  // no\n",
       "platform/deep/c.h:1: platform/ includes \"ferry/util/x.h\" from above it"},
      {"sdk/d.cpp", "#include \"tests/support/temp_dir.h\"\n",
       "sdk/d.cpp:1: sdk/ includes \"tests/support/temp_dir.h\" from above it"},
      {"util/e.h", "#include \"ferry/sdk/records/x.h\"\n",
       "util/e.h:1: util/ includes \"ferry/sdk/records/x.h\" from above it"},
      {"tools/f.cpp", "#include \"app/main.h\"\n", "tools/f.cpp:1: tools/ includes \"app/main.h\" from above it"},
      {"render/g.cpp", "#include \"ferry/platform/log.h\"\n",
       "render/g.cpp: folder 'render' has no place in the layering table"},
      // Without the prefix a header resolves only in this tree, and under two names.
      {"util/h.cpp", "#include \"platform/log.h\"\n",
       "util/h.cpp:1: write \"ferry/platform/log.h\", as an installed copy reads it"},
      {"tests/i.cpp", "#include \"launch/boot.h\"\n",
       "tests/i.cpp:1: write \"ferry/launch/boot.h\", as an installed copy reads it"},
      {"launch/ok.cpp",
       "#include \"ferry/ui/x.h\"\n#include \"ferry/net/y.h\"\n#include \"z.h\"\n#include <ferry/launch/q.h>\n", nullptr},
      {"net/ok.cpp",
       "#include \"ferry/util/x.h\"\n#include \"ferry/sdk/y.h\"\n#include \"httplib/z.h\"\n// #include \"ferry/launch/q.h\"\n",
       nullptr},
      {"app/ok.cpp", "#include \"tools/x.h\"\n#include \"ferry/launch/y.h\"\n", nullptr},
      {"tests/ok.cpp", "#include \"ferry/launch/x.h\"\n#include \"app/y.h\"\n", nullptr},
      {"bench/ok.cpp", "#include \"ferry/launch/x.h\"\n", nullptr},
      {"docs/ok.h", "#include \"launch/x.h\"\n", nullptr},
  };
  ferry::test::TempDir tree;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    fs::create_directories((tree / c.file).parent_path());
    ferry::test::WriteFile(tree / c.file, c.text);
    if (c.expected) expected.push_back(c.expected);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(UpwardIncludes(tree.path()), expected);
}

}  // namespace
