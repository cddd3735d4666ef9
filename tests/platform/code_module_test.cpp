/*
 * Loads real shared libraries from bytes and builds objects from bundles that name the types those
 * libraries register. Control runs from the supplementary library to the game module, then through
 * a written and reloaded bundle to Instantiate. The other tests feed damaged code and damaged
 * bundles, which must come back as errors. LoadAssembly and LoadFromMemory report a fault as text,
 * while LoadMetadataForAOTAssembly returns 0 or a negative number.
 */
#include "ferry/platform/code_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "ferry/platform/asset_bundle.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace ferry::platform {
namespace {

std::vector<uint8_t> Bytes(const char* path) {
  std::string s = test::ReadFile(path);
  return {s.begin(), s.end()};
}

class CodeModuleTest : public test::EngineTest {};

// One process loads each library once, so the whole story is one test.
TEST_F(CodeModuleTest, ModuleNeedsItsSupplementaryLibraryThenRegistersTypesUsedByBundles) {
  auto game = Bytes(FERRY_TEST_GAME_MODULE);
  // This failing load has to come before the metadata load: once that library is in the process
  // the symbol resolves and there is no error to see.
  std::string err = CodeRuntime::LoadAssembly(game, "HotUpdate.dll");
  EXPECT_NE(err.find("FerryTestMetaValue"), std::string::npos) << err;  // unresolved without it

  test::TempDir dir;
  CodeRuntime::SetFallbackFolder(dir.str());
  CodeRuntime::SetForceFileFallback(true);  // exercise the private-file path once
  EXPECT_EQ(CodeRuntime::LoadMetadataForAOTAssembly(Bytes(FERRY_TEST_META), "mscorlib.dll",
                                                    CodeRuntime::kHomologousImageModeSuperSet),
            0);
  CodeRuntime::SetForceFileFallback(false);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the private copy does not linger

  EXPECT_EQ(CodeRuntime::LoadAssembly(game, "HotUpdate.dll"), "");
  Json root = {{"name", "GameStart"},
               {"components", Json::array({{{"type", "ModuleComponent"}}})},
               {"children", Json::array({{{"name", "Child"}, {"active", false}}})}};
  auto bytes = AssetBundle::Write("gameentry_assets", {root});
  std::string why;
  auto bundle = AssetBundle::LoadFromMemory(bytes, &why);
  ASSERT_TRUE(bundle) << why;
  const ObjectTemplate* tmpl = bundle->LoadAsset("GameStart");
  ASSERT_NE(tmpl, nullptr);
  GameObject* obj = Instantiate(*tmpl);
  // The template is called "GameStart", so the different name shows that code from the module ran
  // during Instantiate.
  EXPECT_EQ(obj->name(), "made by module 42");
  ASSERT_NE(obj->Find("Child"), nullptr);
  EXPECT_FALSE(obj->Find("Child")->activeSelf());
}

TEST_F(CodeModuleTest, BadCodeBytesAreErrorsNotCrashes) {
  // A module loaded just before must not be handed out again for the next bytes.
  EXPECT_EQ(CodeRuntime::LoadMetadataForAOTAssembly(Bytes(FERRY_TEST_META), "mscorlib.dll",
                                                    CodeRuntime::kHomologousImageModeSuperSet),
            0);
  std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'e', 'l', 'f'};
  EXPECT_NE(CodeRuntime::LoadAssembly(junk, "HotUpdate.dll"), "");
  // Empty input has its own message, which names the file.
  EXPECT_EQ(CodeRuntime::LoadAssembly({}, "HotUpdate.dll"), "empty code file HotUpdate.dll");
  EXPECT_LT(CodeRuntime::LoadMetadataForAOTAssembly(junk, "System.dll", 1), 0);
}

TEST_F(CodeModuleTest, DamagedBundlesAreRefused) {
  std::string deep = "{\"name\":\"a\",\"children\":[";
  std::string tail = "]}";
  std::string nested = "{\"name\":\"x\"}";
  // Each pass wraps one more parent around the last result, so "x" ends up under 100 levels, too
  // deep for the loader.
  for (int i = 0; i < 100; ++i) nested = deep + nested + tail;
  // In order: no bytes, cut-off JSON, an array as root, a template without a name, a component
  // without a type, the deep nesting, and the start of a zip file.
  const std::vector<std::string> cases = {
      "", "FERRYBUNDLE1\n{", "FERRYBUNDLE1\n[]", "FERRYBUNDLE1\n{\"templates\":[{\"noname\":1}]}",
      "FERRYBUNDLE1\n{\"templates\":[{\"name\":\"a\",\"components\":[{\"fields\":{}}]}]}",
      "FERRYBUNDLE1\n{\"templates\":[" + nested + "]}", "PK\x03\x04"};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(AssetBundle::LoadFromMemory({reinterpret_cast<const uint8_t*>(c.data()), c.size()}, &why), nullptr)
        << c.substr(0, 40);
    EXPECT_FALSE(why.empty());
  }
  auto ok = AssetBundle::Write("b", {Json{{"name", "T"}, {"components", Json::array({{{"type", "Nope"}}})}}});
  auto bundle = AssetBundle::LoadFromMemory(ok);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset("Missing"), nullptr);
  // An unknown component type does not stop the object from being made; it is only logged as an
  // error.
  EXPECT_NE(Instantiate(*bundle->LoadAsset("T")), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Nope"));
}

}  // namespace
}  // namespace ferry::platform
