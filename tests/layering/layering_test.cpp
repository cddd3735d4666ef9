// The libraries are the architecture: a library includes only from the libraries below it, so
// that it links against its declared dependencies and nothing above it, and the platform seam's
// own libraries keep the window (SDL) out of everything that does not draw. This reads every
// quoted #include of the tree and names the file and line of any edge that points up or sideways.
// The libraries' headers are reached as "ferry/<folder>/..." everywhere, as an installed copy is.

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

struct Library {
  std::string name;
  // Its folders; a file belongs to the library of the longest folder that holds it.
  std::vector<std::string> folders;
  // The libraries it links (CMakeLists.txt's DEPS); it may include from these and all below them.
  std::vector<std::string> links;
};

const std::vector<Library> kLibraries = {
    {"platform_core", {"platform"}, {}},
    {"platform_http", {"platform/net"}, {"platform_core"}},
    {"platform_java", {"platform/java"}, {"platform_core"}},
    {"platform_render", {"platform/render"}, {"platform_core"}},
    {"platform_ui", {"platform/ui"}, {"platform_core"}},
    {"platform_sdl", {"platform/render/sdl"}, {"platform_render", "platform_ui"}},
    {"util", {"util"}, {"platform_java", "platform_render", "platform_ui"}},
    {"sdk", {"sdk"}, {"platform_java"}},
    {"net", {"net"}, {"platform_http", "util"}},
    {"ui", {"ui"}, {"platform_render", "platform_ui", "sdk"}},
    {"launch", {"launch"}, {"platform_http", "util", "net", "sdk", "ui"}},
    {"tools", {"tools"}, {"launch"}},
    {"app", {"app"}, {"tools", "platform_sdl"}},
};
// Folders that include anything and that no library includes.
const std::set<std::string> kFree = {"tests", "bench", "fuzz", "examples"};
// Folders without C++ sources of the tree's own.
const std::set<std::string> kSkipped = {"build", "cmake", "docs", "java"};
// The folders of the installed libraries, reached only through the "ferry/" prefix.
const std::set<std::string> kInstalled = {"platform", "util", "sdk", "net", "ui", "launch"};

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kExts = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"};
  return kExts.count(p.extension().string()) != 0;
}

bool Holds(const std::string& folder, const std::string& file) {
  return file.size() > folder.size() && file.starts_with(folder) && file[folder.size()] == '/';
}

// The library a file of the tree belongs to; "" for none.
std::string LibraryOf(const std::vector<Library>& libraries, const std::string& file) {
  std::string best;
  size_t bestLength = 0;
  for (const auto& lib : libraries)
    for (const auto& p : lib.folders)
      if (Holds(p, file) && p.size() > bestLength) {
        best = lib.name;
        bestLength = p.size();
      }
  return best;
}

// Each library's links and everything below them. A library that reaches itself through its
// links is named in cycle: no table may allow both directions of an edge.
std::map<std::string, std::set<std::string>> Below(const std::vector<Library>& libraries, std::string* cycle) {
  std::map<std::string, const Library*> byName;
  for (const auto& lib : libraries) byName[lib.name] = &lib;
  std::map<std::string, std::set<std::string>> below;
  for (const auto& lib : libraries) {
    std::vector<std::string> open(lib.links.begin(), lib.links.end());
    auto& reached = below[lib.name];
    while (!open.empty()) {
      std::string next = open.back();
      open.pop_back();
      if (!reached.insert(next).second) continue;
      if (next == lib.name && cycle->empty()) *cycle = lib.name + " links itself through its libraries";
      if (auto it = byName.find(next); it != byName.end())
        open.insert(open.end(), it->second->links.begin(), it->second->links.end());
    }
  }
  return below;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// "file:line: message" for every edge below root that points anywhere but down.
std::vector<std::string> BadIncludes(const fs::path& root, const std::vector<Library>& libraries = kLibraries) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> found;
  std::string cycle;
  auto below = Below(libraries, &cycle);
  if (!cycle.empty()) found.push_back("layering table: " + cycle);

  for (const auto& top : fs::directory_iterator(root)) {
    std::string folder = top.path().filename().string();
    if (!top.is_directory() || folder.starts_with(".") || kSkipped.count(folder)) continue;
    bool free = kFree.count(folder) != 0;
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      std::string rel = fs::relative(entry.path(), root).generic_string();
      std::string from = free ? "" : LibraryOf(libraries, rel);
      if (!free && from.empty()) {
        found.push_back(rel + ": folder '" + folder + "' has no place in the layering table");
        break;
      }
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        std::string target = m[1].str();
        if (target.find('/') == std::string::npos) continue;  // beside the including file
        const std::string where = rel + ":" + std::to_string(number) + ": ";
        if (kInstalled.count(TopFolder(target))) {
          found.push_back(where + "write \"ferry/" + target + "\", as an installed copy reads it");
          continue;
        }
        if (free) continue;
        std::string path = target.starts_with("ferry/") ? target.substr(6) : target;
        std::string to = kFree.count(TopFolder(path)) ? TopFolder(path) : LibraryOf(libraries, path);
        if (to.empty() || to == from || below[from].count(to)) continue;
        found.push_back(where + from + " includes \"" + target + "\" of " + to + ", which is not below it");
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Tests that the tree itself has no include that points up or sideways.
TEST(Layering, SourceTreeIncludesOnlyDownward) {
  auto found = BadIncludes(FERRY_SOURCE_DIR);
  std::string report;
  for (const auto& f : found) report += f + "\n";
  EXPECT_TRUE(found.empty()) << report;
}

// Tests that the check names each kind of bad edge (up, sideways, into a free folder, either half
// of a cycle between two platform libraries), and lets the allowed ones and the free folders pass.
TEST(Layering, NamesFileAndLineOfEachBadEdge) {
  struct Case {
    const char* file;
    const char* text;
    const char* expected;  // nullptr: allowed
  };
  const Case cases[] = {
      {"net/a.h", "#pragma once\n\n#include \"ferry/launch/singleton.h\"\n",
       "net/a.h:3: net includes \"ferry/launch/singleton.h\" of launch, which is not below it"},
      {"ui/b.cpp", "#include \"ferry/ui/b.h\"\n  #  include \"ferry/net/download.h\"\n",
       "ui/b.cpp:2: ui includes \"ferry/net/download.h\" of net, which is not below it"},
      {"platform/deep/c.h", "#include \"ferry/util/x.h\"  // no\n",
       "platform/deep/c.h:1: platform_core includes \"ferry/util/x.h\" of util, which is not below it"},
      {"sdk/d.cpp", "#include \"tests/support/temp_dir.h\"\n",
       "sdk/d.cpp:1: sdk includes \"tests/support/temp_dir.h\" of tests, which is not below it"},
      {"tools/f.cpp", "#include \"app/main.h\"\n",
       "tools/f.cpp:1: tools includes \"app/main.h\" of app, which is not below it"},
      {"render/g.cpp", "#include \"ferry/platform/log.h\"\n",
       "render/g.cpp: folder 'render' has no place in the layering table"},
      // Within the platform seam: the core reaching up, and the two halves of a cycle.
      {"platform/tween.cpp", "#include \"ferry/platform/ui/image.h\"\n",
       "platform/tween.cpp:1: platform_core includes \"ferry/platform/ui/image.h\" of platform_ui, which is not below it"},
      {"platform/settings.cpp", "#include \"ferry/platform/net/net_thread.h\"\n",
       "platform/settings.cpp:1: platform_core includes \"ferry/platform/net/net_thread.h\" of platform_http, which is "
       "not below it"},
      {"platform/render/camera.h", "#include \"ferry/platform/ui/color.h\"\n",
       "platform/render/camera.h:1: platform_render includes \"ferry/platform/ui/color.h\" of platform_ui, which is not "
       "below it"},
      {"platform/ui/canvas.h", "#include \"ferry/platform/render/sdl/painter.h\"\n",
       "platform/ui/canvas.h:1: platform_ui includes \"ferry/platform/render/sdl/painter.h\" of platform_sdl, which is "
       "not below it"},
      {"platform/net/http.cpp", "#include \"ferry/platform/java/java_vm.h\"\n",
       "platform/net/http.cpp:1: platform_http includes \"ferry/platform/java/java_vm.h\" of platform_java, which is not "
       "below it"},
      {"platform/render/texture.cpp", "#include \"ferry/platform/render/sdl/window.h\"\n",
       "platform/render/texture.cpp:1: platform_render includes \"ferry/platform/render/sdl/window.h\" of platform_sdl, "
       "which is not below it"},
      {"ui/window_front_end.h", "#include \"ferry/platform/render/sdl/sdl_window.h\"\n",
       "ui/window_front_end.h:1: ui includes \"ferry/platform/render/sdl/sdl_window.h\" of platform_sdl, which is not "
       "below it"},
      // Without the prefix a header resolves only in this tree, and under two names.
      {"util/h.cpp", "#include \"platform/log.h\"\n",
       "util/h.cpp:1: write \"ferry/platform/log.h\", as an installed copy reads it"},
      {"tests/i.cpp", "#include \"launch/boot.h\"\n",
       "tests/i.cpp:1: write \"ferry/launch/boot.h\", as an installed copy reads it"},
      {"launch/ok.cpp",
       "#include \"ferry/ui/x.h\"\n#include \"ferry/net/y.h\"\n#include \"z.h\"\n#include <ferry/launch/q.h>\n", nullptr},
      {"net/ok.cpp",
       "#include \"ferry/util/x.h\"\n#include \"ferry/platform/net/y.h\"\n#include \"httplib/z.h\"\n"
       "// #include \"ferry/launch/q.h\"\n",
       nullptr},
      {"platform/render/sdl/ok.cpp",
       "#include \"ferry/platform/ui/image.h\"\n#include \"ferry/platform/render/ui_painter.h\"\n"
       "#include \"ferry/platform/log.h\"\n",
       nullptr},
      {"platform/ui/ok.h", "#include \"ferry/platform/color.h\"\n#include \"ferry/platform/tween.h\"\n", nullptr},
      {"ui/ok.cpp", "#include \"ferry/platform/render/ui_painter.h\"\n#include \"ferry/sdk/x.h\"\n", nullptr},
      {"app/ok.cpp", "#include \"tools/x.h\"\n#include \"ferry/platform/render/sdl/sdl_window.h\"\n", nullptr},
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
  EXPECT_EQ(BadIncludes(tree.path()), expected);
}

// Tests that a table allowing both directions between two libraries is refused, so that a cycle
// cannot be let through by widening the table.
TEST(Layering, RefusesATableWithACycle) {
  std::vector<Library> libraries = kLibraries;
  for (auto& lib : libraries)
    if (lib.name == "platform_core") lib.links.push_back("platform_http");
  ferry::test::TempDir tree;
  EXPECT_EQ(BadIncludes(tree.path(), libraries),
            std::vector<std::string>{"layering table: platform_core links itself through its libraries"});
}

}  // namespace
