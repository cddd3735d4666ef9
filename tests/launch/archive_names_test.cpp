// Asset folders whose archive names hold characters that a URL path must escape, downloaded by
// the launcher over both routes from a real server that serves the release folder as it is.

#include "tests/launch/launch_fixture.h"

#include <string>
#include <vector>

namespace ferry::test {
namespace {

// Folder names that reach the URL as more than themselves unless every such byte is encoded: a
// blank, a fragment, an escape, a query, a plus, UTF-8, and text that already looks encoded.
const std::vector<std::string> kNames = {"with space", "hash#1", "per%cent", "what?", "a+b", "资源", "pre%20encoded"};

class ArchiveNamesTest : public LaunchFlowTest, public ::testing::WithParamInterface<int> {};

// Tests that every such folder is fetched by its own name, on the engine route (mode 0) and on
// the HTTPS job's route (mode 2: the address names the server by IP, so no lookup is asked).
TEST_P(ArchiveNamesTest, EveryNameIsFetchedAsItIs) {
  const int dnsMode = GetParam();
  MakePackage(PackageCopy(), dnsMode);
  Content content = BaseContent();
  for (const auto& name : kNames) content[name]["file.txt"] = "bytes of " + name;
  HotUpdateConfig released = Publish(content);
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  for (const auto& name : kNames) {
    SCOPED_TRACE(name);
    const auto* asset = released.GetAssetHotUpdateData(name);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(server.Count("GET", "/cdn/r1/" + asset->FolderName), 1u);
    EXPECT_EQ(ReadFile(data / name / "file.txt"), "bytes of " + name);
  }
  EXPECT_EQ(Count("hotpatch_download_fail"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, ArchiveNamesTest, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "Engine" : "Https"; });

}  // namespace
}  // namespace ferry::test
