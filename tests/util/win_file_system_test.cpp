/*
 * Runs the file system adapter against a real temporary folder and small zip packages, then checks
 * the manager that hands out one shared adapter. The fixture points the application at a data
 * folder and a package before each test and clears that configuration afterwards. Synchronous
 * calls are checked directly, through exceptions or file contents. Asynchronous reads are
 * coroutine tasks that need a component to run on and frames to advance, which RunText supplies
 * for text. The manager test works on static state, so it resets the manager at both ends.
 */
#include "ferry/util/file_system/win_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <stdexcept>

#include "ferry/platform/application.h"
#include "ferry/platform/component.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/uri.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_fixture.h"
#include "ferry/util/file_system/file_system_manager.h"

namespace Framework::Adapter::FileSystem {
namespace {

namespace fs = std::filesystem;
using ferry::test::ReadFile;
using ferry::test::WriteFile;

// Adds nothing to the base; it exists because coroutines are started on a component.
class Owner : public ferry::platform::Component {};

class WinFileSystemTest : public ferry::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ferry::platform::RegisterLocalWebTransports();
    Configure(dir.str() + "/package");
  }
  // Undoes SetUp in reverse, so no later test sees paths into this test's temporary folder.
  void TearDown() override {
    ferry::platform::Application::Configure({});
    EngineTest::TearDown();
  }
  // Replaces the whole configuration but keeps the same data folder, so a test can switch packages
  // midway.
  void Configure(const std::string& packagePath) {
    ferry::platform::ApplicationConfig config;
    config.dataPath = (dir / "data").string();
    config.packagePath = packagePath;
    ferry::platform::Application::Configure(config);
  }
  std::string P(const std::string& rel) const { return (dir / rel).string(); }

  // Runs a read task on a component; the text it delivered, if any, once the task has ended.
  std::optional<std::string> RunText(const std::string& path, int* calls = nullptr) {
    // The callback holds shared copies of these, not references to locals. RunUntil failing is
    // only an EXPECT, so this method can return while the task still holds its callback.
    auto result = std::make_shared<std::optional<std::string>>();
    auto count = std::make_shared<int>(0);
    auto* owner = ferry::platform::GameObject::Create("reader")->AddComponent<Owner>();
    auto handle = owner->StartCoroutine(fsys.ReadAllTextAsync(path, [result, count](const std::string& t) {
      *result = t;
      ++*count;
    }));
    EXPECT_TRUE(RunUntil([&] { return !handle.Running(); }));
    // Two extra frames let a late or repeated callback show up in the count before it is copied
    // out.
    StepFrames(2);
    if (calls) *calls = *count;
    return *result;
  }

  ferry::test::TempDir dir;
  WinFileSystem fsys;
};

TEST_F(WinFileSystemTest, SynchronousFailuresReachTheCallerAsFileSystemErrors) {
  WriteFile(dir / "src.txt", "source");
  WriteFile(dir / "dst.txt", "old");
  // A refused overwrite must also leave the target's old content in place, which the next line
  // checks.
  EXPECT_THROW(fsys.CopyFile(P("src.txt"), P("dst.txt"), false), fs::filesystem_error);
  EXPECT_EQ(ReadFile(dir / "dst.txt"), "old");
  fsys.CopyFile(P("src.txt"), P("dst.txt"), true);
  EXPECT_EQ(ReadFile(dir / "dst.txt"), "source");
  fsys.CopyFile(P("src.txt"), P("new.txt"), false);
  EXPECT_EQ(ReadFile(dir / "new.txt"), "source");

  // Turns a throwing call into its error code. A call that throws nothing yields the zero code,
  // which equals none of the expected ones, and any other exception type escapes and fails the
  // test.
  auto code = [](auto&& fn) -> std::error_code {
    try {
      fn();
    } catch (const fs::filesystem_error& e) {
      return e.code();
    }
    return {};
  };
  // Two std::error_code values are equal only if category and number both match, so the adapter's
  // errors must carry the generic category, not just the right errno.
  const auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(code([&] { fsys.CopyFile(P("missing"), P("x"), true); }), enoent);
  EXPECT_EQ(code([&] { fsys.ReadAllText(P("missing")); }), enoent);
  EXPECT_EQ(code([&] { fsys.ReadAllBytes(P("missing")); }), enoent);
  // Writing does not create missing parent folders.
  EXPECT_EQ(code([&] { fsys.WriteAllText(P("no/parent.txt"), "x"); }), enoent);
  EXPECT_EQ(code([&] { fsys.WriteAllBytes(P("no/parent.bin"), {1}); }), enoent);
  EXPECT_EQ(code([&] { fsys.ReadAllText(dir.str()); }), std::make_error_code(std::errc::is_a_directory));

  // Missing targets of the deletes are no error.
  fsys.DeleteFile(P("missing"));
  fsys.DeleteDirectory(P("missing"));
}

TEST_F(WinFileSystemTest, WritesReadsAndFolders) {
  fsys.CreateDirectory(P("a/b/c"));
  fsys.CreateDirectory(P("a/b/c"));  // existing: fine
  EXPECT_TRUE(fsys.DirectoryExist(P("a/b/c")));
  EXPECT_FALSE(fsys.FileExist(P("a/b/c")));

  fsys.WriteAllText(P("a/t.txt"), "long old text");
  // The second text is 3 bytes over an earlier 13; without truncation 10 old bytes would trail it.
  fsys.WriteAllText(P("a/t.txt"), "新");
  EXPECT_EQ(ReadFile(dir / "a/t.txt"), "新");  // truncated, no byte-order mark
  EXPECT_TRUE(fsys.FileExist(P("a/t.txt")));
  EXPECT_FALSE(fsys.DirectoryExist(P("a/t.txt")));

  // Holds a zero byte, the largest byte value and the UTF-8 mark's three bytes, none of which may
  // be altered in either direction.
  const std::vector<uint8_t> bytes = {0, 255, 1, 0xEF, 0xBB, 0xBF};
  fsys.WriteAllBytes(P("a/b.bin"), bytes);
  EXPECT_EQ(fsys.ReadAllBytes(P("a/b.bin")), bytes);

  fsys.DeleteFile(P("a/t.txt"));
  EXPECT_FALSE(fsys.FileExist(P("a/t.txt")));
  EXPECT_EQ(fsys.PersistantPath(), (dir / "data").string());
}

TEST_F(WinFileSystemTest, ReadAllTextLetsAByteOrderMarkChooseTheEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
  // Lengths are given explicitly where the bytes contain zeros, which would otherwise end the
  // string early. In the UTF-16 little-endian row, 3C 50 is U+503C, and 3D D8 00 DE is the pair
  // D83D DE00, giving U+1F600. The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16
  // one, FF FE, so a decoder has to test the longer mark first.
  const std::vector<Case> cases = {
      {"utf8 bom", "\xEF\xBB\xBF{\"k\":\"值\"}", "{\"k\":\"值\"}"},
      {"no bom", "{\"k\":\"值\"}", "{\"k\":\"值\"}"},
      {"bom only", "\xEF\xBB\xBF", ""},
      {"empty", "", ""},
      {"bom later is text", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"utf16 le", std::string("\xFF\xFE" "A\0<\x50" "=\xD8\x00\xDE", 10), "A值" + smile},
      {"utf16 be", std::string("\xFE\xFF\0A\x50<\xD8=\xDE\x00", 10), "A值" + smile},
      {"utf32 le", std::string("\xFF\xFE\0\0" "A\0\0\0" "\x00\xF6\x01\0", 12), "A" + smile},
      {"utf32 be", std::string("\0\0\xFE\xFF" "\0\0\0A" "\0\x01\xF6\x00", 12), "A" + smile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "t.txt", c.bytes);
    EXPECT_EQ(fsys.ReadAllText(P("t.txt")), c.text);
    // An absent result never equals a string, so the rows expecting "" also prove that the
    // callback ran for an empty file.
    EXPECT_EQ(RunText(P("t.txt")), c.text);  // the asynchronous read decodes alike
  }
}

TEST_F(WinFileSystemTest, DeleteDirectoryRemovesADeepTreeAndNothingOutsideIt) {
  std::string deep = "root";
  for (int level = 0; level < 6; ++level) {
    // The path accumulates: at level 2 it is root/level0/level1/level2, and every level gets a
    // plain file, a hidden file and an empty folder.
    deep += "/level" + std::to_string(level);
    WriteFile(dir / deep / "file.txt", "x");
    WriteFile(dir / deep / ".hidden", "x");
    fs::create_directories(dir / deep / "empty");
  }
  WriteFile(dir / "root/readonly.txt", "x");
  chmod(P("root/readonly.txt").c_str(), 0444);
  WriteFile(dir / "outside/precious.txt", "keep");
  // Both links lead out of the tree. The delete must remove the links themselves; following either
  // would destroy the file checked at the end.
  fs::create_directory_symlink(dir / "outside", dir / "root/level0/link-to-outside");
  fs::create_symlink(dir / "outside/precious.txt", dir / "root/file-link");

  fsys.DeleteDirectory(P("root"));
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root")));
  EXPECT_EQ(ReadFile(dir / "outside/precious.txt"), "keep");
}

TEST_F(WinFileSystemTest, StreamingAssetPathsJoinLikePaths) {
  for (const std::string& package : {P("package"), P("app.zip")}) {
    SCOPED_TRACE(package);
    if (package.ends_with(".zip")) ferry::test::MakeZip(package, {{"assets/x", "x"}});
    Configure(package);
    // Asked for after Configure, because the base depends on which package is set.
    const std::string base = ferry::platform::Application::streamingAssetsPath();
    EXPECT_EQ(fsys.GetStreamingAssetFilePath("HttpDNSConfig.json"), base + "/HttpDNSConfig.json");
    EXPECT_EQ(fsys.GetStreamingAssetFilePath("Localization/CN.json"), base + "/Localization/CN.json");
    // An absolute name replaces the base, as with fs::path. An empty name gives the base without
    // the trailing separator that fs::path's operator/ would add.
    EXPECT_EQ(fsys.GetStreamingAssetFilePath("/abs/file"), "/abs/file");
    EXPECT_EQ(fsys.GetStreamingAssetFilePath(""), base);
    for (const std::string name : {"HttpDNSConfig.json", "NormalAsset/entry", "/abs/file", ""})
      EXPECT_EQ(fsys.GetStreamingAssetPathForAssetBundleLoad(name), fsys.GetStreamingAssetFilePath(name));
  }
}

TEST_F(WinFileSystemTest, PackageAssetsAreNoFilesYetReadAsynchronously) {
  ferry::test::MakeZip(dir / "app.zip", {{"assets/HttpDNSConfig.json", "\xEF\xBB\xBF{\"mode\":2}"}});
  Configure(P("app.zip"));
  const std::string url = fsys.GetStreamingAssetFilePath("HttpDNSConfig.json");
  ASSERT_TRUE(url.starts_with("jar:file://"));
  // An entry inside the zip is invisible to the existence checks, although the task below reads
  // it. FileExist is therefore no test of whether an asset can be read.
  EXPECT_FALSE(fsys.FileExist(url));
  EXPECT_FALSE(fsys.DirectoryExist(fsys.GetStreamingAssetFilePath("")));
  int calls = 0;
  EXPECT_EQ(RunText(url, &calls), "{\"mode\":2}");
  EXPECT_EQ(calls, 1);

  // Bytes, unchanged, from a local file whose name needs escaping.
  WriteFile(dir / "data/名 %20.bin", std::string("\xEF\xBB\xBF\0z", 5));
  std::vector<uint8_t> got;
  int byteCalls = 0;
  auto* owner = ferry::platform::GameObject::Create("reader")->AddComponent<Owner>();
  // The name contains a literal "%20" beside a real space. If it went into a URL unescaped, "%20"
  // would decode to a space and name another file.
  auto handle = owner->StartCoroutine(fsys.ReadAllBytesAsync(P("data/名 %20.bin"), [&](const std::vector<uint8_t>& b) {
    got = b;
    ++byteCalls;
  }));
  ASSERT_TRUE(RunUntil([&] { return !handle.Running(); }));
  EXPECT_EQ(byteCalls, 1);
  // Unlike the text read, the byte read keeps the leading mark, and the zero byte does not cut it
  // short.
  EXPECT_EQ(got, (std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 0, 'z'}));
}

TEST_F(WinFileSystemTest, FailedAsynchronousReadsEndWithoutCallback) {
  ferry::test::MakeZip(dir / "app.zip", {{"assets/a.txt", "a"}});
  // Covers an absent file, the data folder's path, an absent entry in an existing zip, and an
  // absent zip.
  for (const std::string& path : {P("missing.txt"), P("data"), "jar:file://" + P("app.zip") + "!/assets/missing.txt",
                                 "jar:file://" + P("missing.zip") + "!/assets/a.txt"}) {
    SCOPED_TRACE(path);
    // Starts at -1 so that the 0 expected below can only have come from RunText's count.
    int calls = -1;
    EXPECT_EQ(RunText(path, &calls), std::nullopt);
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(WinFileSystemTest, ARelativePathIsAnArgumentErrorWhenTheTaskFirstRuns) {
  bool called = false;
  auto task = fsys.ReadAllTextAsync("relative/HttpDNSConfig.json", [&](const std::string&) { called = true; });
  EXPECT_FALSE(log.Contains("relative/HttpDNSConfig.json"));  // nothing happens before it runs
  auto* owner = ferry::platform::GameObject::Create("reader")->AddComponent<Owner>();
  auto handle = owner->StartCoroutine(std::move(task));
  // StartCoroutine runs the task at once up to its first suspension, so the bad path has already
  // ended it. The error arrives in the log, not as an exception to the caller.
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "\"relative/HttpDNSConfig.json\" is not an absolute path"));
  StepFrames(3);
  EXPECT_FALSE(called);
}

// Tests that the synchronous bundle load reads a bundle file by its absolute path, answers null
// for a file the engine cannot read as a bundle, and refuses a relative path, even one that names
// a bundle in the working folder.
TEST_F(WinFileSystemTest, LoadAssetBundleSyncTakesAbsolutePathsOnly) {
  using ferry::platform::AssetBundle;
  using ferry::platform::Json;
  auto bytes = AssetBundle::Write("normalasset", {Json{{"name", "GameStart"}}});
  WriteFile(dir / "data/NormalAsset/normalasset", std::string(bytes.begin(), bytes.end()));
  WriteFile(dir / "data/NormalAsset/not-a-bundle", "plain text");
  fs::path cwd = fs::current_path();
  // From here the relative paths below really do name the bundle, so their refusal comes from
  // their form and not from a missing file.
  fs::current_path(dir / "data");
  struct Case {
    std::string path;
    enum { Bundle, None, ArgumentError } expect;
  };
  // An absolute path may contain "..", a folder answers null like an unreadable file, and an empty
  // path counts as relative.
  for (const Case& c : std::vector<Case>{
           {P("data/NormalAsset/normalasset"), Case::Bundle},
           {P("data/NormalAsset/../NormalAsset/normalasset"), Case::Bundle},
           {P("data/NormalAsset/not-a-bundle"), Case::None},
           {P("data/NormalAsset/missing"), Case::None},
           {P("data/NormalAsset"), Case::None},
           {"NormalAsset/normalasset", Case::ArgumentError},
           {"./NormalAsset/normalasset", Case::ArgumentError},
           {"", Case::ArgumentError},
       }) {
    SCOPED_TRACE(c.path);
    std::shared_ptr<AssetBundle> bundle;
    bool refused = false;
    try {
      bundle = fsys.LoadAssetBundleSync(c.path);
    } catch (const std::invalid_argument& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("is not an absolute path"), std::string::npos) << e.what();
    }
    // The two checks together tell the three outcomes apart: None means neither an exception nor a
    // bundle.
    EXPECT_EQ(refused, c.expect == Case::ArgumentError);
    EXPECT_EQ(bundle != nullptr, c.expect == Case::Bundle);
    if (bundle) {
      EXPECT_NE(bundle->LoadAsset("GameStart"), nullptr);
    }
  }
  // The working folder belongs to the whole process, and the current one is about to be deleted
  // with the fixture.
  fs::current_path(cwd);
}

// Counts initialisations in the test's own integer, so the total spans every instance the factory
// makes. The integer is not owned and must outlive them.
class CountingFileSystem : public WinFileSystem {
 public:
  explicit CountingFileSystem(int* inits) : inits_(inits) {}
  void Init() override { ++*inits_; }

 private:
  int* inits_;
};

TEST(FileSystemManager, FirstUseCreatesAndInitialisesOnceAndSetAdapterReplaces) {
  EXPECT_STREQ(FileSystemManager::LocalFolder, "Local");
  int inits = 0;
  // The count runs 0, then 1 on the first Instance, stays 1 through SetAdapter, and reaches 2 at
  // InitAdapter. That last step also shows that SetAdapter built its replacement with this
  // factory.
  FileSystemManager::ResetForTesting([&] { return std::make_shared<CountingFileSystem>(&inits); });
  auto first = FileSystemManager::Instance();
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(FileSystemManager::Instance(), first);
  EXPECT_EQ(FileSystemManager::Instance(), first);
  EXPECT_EQ(inits, 1);

  FileSystemManager::SetAdapter();
  auto second = FileSystemManager::Instance();
  // Holding first keeps the old object alive, so its address cannot be reused and the comparison
  // means something.
  EXPECT_NE(second, first);
  EXPECT_EQ(inits, 1);  // a replacement is not initialised by itself
  FileSystemManager::InitAdapter();
  EXPECT_EQ(inits, 2);

  // Drops the factory, which refers to the local counter, and returns to the default adapter; the
  // last reset discards the instance made by the check between them.
  FileSystemManager::ResetForTesting();
  EXPECT_NE(dynamic_cast<WinFileSystem*>(FileSystemManager::Instance().get()), nullptr);
  FileSystemManager::ResetForTesting();
}

}  // namespace
}  // namespace Framework::Adapter::FileSystem
