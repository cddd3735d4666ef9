/*
 * Calls Pack on small content folders and checks what lands on disk against the returned
 * PackResult, reading the configuration back and opening the archives with the unzip and md5sum
 * commands. The fixture writes the content, Options supplies a complete set of options for a test
 * to alter, and MustPack runs those that have to succeed. Tests about a previous release usually
 * pack into r1, change the content, then pack again with r1's HotUpdateConfig.json as the previous
 * configuration. Tests of failing runs call Pack themselves to read its error. The last test runs
 * the executable through the shell instead.
 */
#include "tools/pack/pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ferry/platform/code_signature.h"
#include "tests/support/temp_dir.h"

namespace ferry::tools {
namespace {

namespace fs = std::filesystem;
using Framework::Inner::AssetHotUpdateData;
using Framework::Inner::File2MD5Code;
using Framework::Inner::HotUpdateConfig;
using ferry::test::ReadFile;
using ferry::test::TempDir;
using ferry::test::WriteFile;

// This goes unquoted into unzip command lines, so it must hold no characters special to the shell.
// Error texts are also searched for it, so it should not be a word that a message could contain by
// chance.
constexpr const char* kPassword = "pk7Qz2Lm";

// Wraps the text for the shell without escaping anything, so the text itself must not contain a
// single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The result is the raw value of std::system, not an exit status, so callers compare it with 0 and
// nothing else. All output is thrown away.
int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs a command and returns its exit status with stdout and stderr together in out.
int RunCommand(const std::string& command, std::string& out) {
  // Callers reuse one string for several runs, so the previous output has to go first.
  out.clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  // A negative result cannot be mistaken for an exit status, which lies between 0 and 255. The
  // same value is returned when the command ends by a signal.
  if (!p) return -1;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // By now the output has been read to its end. pclose waits for the command and returns a wait
  // status, from which the exit status still has to be extracted.
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits at newlines and keeps blank lines in between, but a final newline adds no extra entry:
// "a\n\nb\n" gives "a", a blank line and "b". Text of no length gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Steps over the newline. After an unterminated last line this lands one past the size, which
    // also ends the loop.
    start = end + 1;
  }
  return out;
}

// Uses EXPECT_TRUE because the ASSERT macros work only in functions that return void. After a
// failed read the test is marked as failed but continues with whatever the configuration then
// holds.
HotUpdateConfig ReadConfig(const fs::path& file) {
  HotUpdateConfig config;
  std::string error;
  EXPECT_TRUE(HotUpdateConfig::Read(ReadFile(file), config, &error)) << error;
  return config;
}

// Reduces a configuration to folder name and version. The map sorts by name, so comparing two
// results ignores the order of the records; tests that care about the order look at
// AllNormalAssets by index.
std::map<std::string, std::string> Versions(const HotUpdateConfig& c) {
  std::map<std::string, std::string> out;
  for (const auto& a : c.AllNormalAssets) out[a.AssetName] = a.AssetVer;
  return out;
}

class PackTest : public ::testing::Test {
 protected:
  // Tests also call this in the middle of a loop to restore the content. It writes files but
  // deletes none, so they remove content() first.
  void SetUp() override {
    // "abc" and "" have well-known digests; the rest only need to be stable.
    WriteFile(content() / "NormalAsset/gameentry_assets.unity3d", "abc");
    // This file must never show up in an archive or a record, and changing it must not count as a
    // change.
    WriteFile(content() / "NormalAsset/gameentry_assets.unity3d.meta", "editor data");
    // One file covers two edge cases: a path more than one folder deep and a file of zero bytes.
    WriteFile(content() / "NormalAsset/sub/deep/empty.bin", "");
    WriteFile(content() / "Config/balance.json", R"({"gold": 10})");
  }

  fs::path content() const { return tmp / "content"; }

  // These options make a valid first release as they stand. No previous configuration, package or
  // signing key is set, so a test that needs one adds it to the returned copy. The {0} in the
  // addresses is the place of the archive's name.
  PackOptions Options(const std::string& release) const {
    PackOptions o;
    o.contentDir = content();
    o.outputDir = tmp / release;
    o.password = kPassword;
    o.downloadUrl = "http://127.0.0.1:8080/{0}";
    o.downloadUrlBackup = "http://127.0.0.1:8081/{0}";
    o.gameVer = "1.0.0";
    o.shopVer = 7;
    return o;
  }

  // For runs that have to succeed. A failure is recorded with Pack's own error text, and the
  // caller then goes on with a default PackResult instead of dereferencing a result that is not
  // there.
  PackResult MustPack(const PackOptions& o) {
    std::string error;
    auto result = Pack(o, nullptr, &error);
    EXPECT_TRUE(result) << error;
    return result ? *result : PackResult{};
  }

  TempDir tmp;
};

// Tests that a first release lists every packed file with its digest and size, writes archives
// that Info-ZIP opens with the password, and a configuration that reads back into the same records.
TEST_F(PackTest, FirstReleaseWritesArchivesAndAConfigurationThatReadsBack) {
  const PackResult result = MustPack(Options("r1"));
  const HotUpdateConfig written = ReadConfig(tmp / "r1/HotUpdateConfig.json");
  // Comparing whole configurations shows that writing and reading back lose nothing that the
  // equality covers.
  EXPECT_EQ(written, result.serverConfig);
  EXPECT_EQ(Versions(written), (std::map<std::string, std::string>{{"Config", "1"}, {"NormalAsset", "1"}}));
  EXPECT_EQ(written.GameVer, "1.0.0");
  EXPECT_EQ(written.ShopVer, 7);

  const AssetHotUpdateData* normal = written.GetAssetHotUpdateData("NormalAsset");
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->FolderName, "NormalAsset_1.zip");
  EXPECT_EQ(normal->DownloadUrl, "http://127.0.0.1:8080/{0}");
  EXPECT_EQ(normal->DownloadUrl_Backup, "http://127.0.0.1:8081/{0}");
  // AssetSize is the size of the zip file, not the sum of the files inside it.
  EXPECT_EQ(normal->AssetSize, static_cast<int64_t>(fs::file_size(tmp / "r1/NormalAsset_1.zip")));
  // These are the MD5 digests of "abc" and of zero bytes. File names are relative to the asset
  // folder and use forward slashes.
  std::vector<File2MD5Code> expected{{"gameentry_assets.unity3d", "900150983cd24fb0d6963f7d28e17f72"},
                                     {"sub/deep/empty.bin", "d41d8cd98f00b204e9800998ecf8427e"}};
  // The initialisers above give no size. "abc" needs 3, while the other record keeps the default,
  // which has to equal the empty file's size.
  expected[0].fileSize = 3;
  EXPECT_EQ(normal->MD5Codes, expected);  // ".meta" files are neither packed nor listed

  for (const auto& asset : written.AllNormalAssets) {
    SCOPED_TRACE(asset.AssetName);
    const fs::path archive = tmp / "r1" / asset.FolderName;
    const fs::path out = tmp / "unzipped" / asset.AssetName;
    // A wrong password must fail, because unzip would accept the right one for an archive that is
    // not encrypted too. Without this line the extraction below would not prove encryption.
    EXPECT_NE(Sh("unzip -t -P wrongpass " + Quote(archive.string())), 0);
    // Creates just the parent folder; unzip makes the last folder named by -d itself.
    fs::create_directories(out.parent_path());
    ASSERT_EQ(Sh("unzip -q -P " + std::string(kPassword) + " " + Quote(archive.string()) + " -d " + Quote(out.string())), 0);
    for (const auto& code : asset.MD5Codes) {
      std::string sum;
      ASSERT_EQ(RunCommand("md5sum " + Quote((out / code.fileName).string()), sum), 0);
      // md5sum prints 32 hex digits before the file name. Using the outside tool on extracted
      // files checks the digest without relying on the packer's own code.
      EXPECT_EQ(sum.substr(0, 32), code.md5Code) << code.fileName;
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(out / code.fileName)), code.fileSize);
    }
  }
  // The loop above looks at listed files, so a file packed without a record would go unnoticed
  // there. This looks for one directly.
  EXPECT_FALSE(fs::exists(tmp / "unzipped/NormalAsset/gameentry_assets.unity3d.meta"));
  // Nothing but the release itself is left in the output folder.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(tmp / "r1")) names.push_back(item.path().filename().string());
  // A directory iterator gives no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Config_1.zip", "HotUpdateConfig.json", "NormalAsset_1.zip"}));
}

// Tests that versions move only for folders whose files changed, judged against the previous release.
TEST_F(PackTest, OnlyChangedFoldersGetANewVersion) {
  // Each case changes the content between two packings and states the versions expected from the
  // second. A rename counts as a change although no bytes differ. Removing Config leaves
  // NormalAsset at 1 but still raises the release's own version from 1 to 2.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::map<std::string, std::string> versions;
    int hotUpdateVersion;
  } cases[] = {
      {"nothing changed", [](const fs::path&) {}, {{"Config", "1"}, {"NormalAsset", "1"}}, 1},
      {"a file changed", [](const fs::path& c) { WriteFile(c / "Config/balance.json", R"({"gold": 11})"); },
       {{"Config", "2"}, {"NormalAsset", "1"}}, 2},
      {"a file added deep down", [](const fs::path& c) { WriteFile(c / "NormalAsset/sub/new.txt", "n"); },
       {{"Config", "1"}, {"NormalAsset", "2"}}, 2},
      {"a file renamed", [](const fs::path& c) { fs::rename(c / "NormalAsset/sub/deep/empty.bin", c / "NormalAsset/sub/deep/e.bin"); },
       {{"Config", "1"}, {"NormalAsset", "2"}}, 2},
      {"only a .meta file changed",
       [](const fs::path& c) { WriteFile(c / "NormalAsset/gameentry_assets.unity3d.meta", "other"); },
       {{"Config", "1"}, {"NormalAsset", "1"}}, 1},
      {"a folder removed", [](const fs::path& c) { fs::remove_all(c / "Config"); }, {{"NormalAsset", "1"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The content is wiped before SetUp because files added by an earlier case, such as
    // sub/new.txt, would otherwise remain and be packed into the new first release.
    fs::remove_all(content());
    SetUp();
    // Pack refuses an output folder that already holds a release, so both have to be gone before
    // the next case.
    fs::remove_all(tmp / "r1");
    fs::remove_all(tmp / "r2");
    const PackResult first = MustPack(Options("r1"));
    c.change(content());
    PackOptions again = Options("r2");
    // This is what the second run judges changes against; the order of packing, changing and
    // packing again must stay as it is.
    again.previousConfig = tmp / "r1/HotUpdateConfig.json";
    const PackResult second = MustPack(again);
    EXPECT_EQ(Versions(second.serverConfig), c.versions);
    EXPECT_EQ(second.serverConfig.HotUpdateVersion, c.hotUpdateVersion);
    EXPECT_EQ(ReadConfig(tmp / "r2/HotUpdateConfig.json"), second.serverConfig);
    // The value 1 means that the release did not move on, so it marks the cases without a change.
    if (c.hotUpdateVersion == 1) {
      EXPECT_EQ(second.serverConfig, first.serverConfig);  // the same release, byte sizes included
      EXPECT_TRUE(second.changedAssets.empty());
    }
    for (const auto& a : second.serverConfig.AllNormalAssets) {
      // The second release goes into another folder, so archives of unchanged folders must be
      // there as well for it to be complete on its own.
      EXPECT_TRUE(fs::exists(tmp / "r2" / a.FolderName)) << a.FolderName;
    }
  }
}

// Tests that a previous release supplies the versions and templates that no option overrides, and
// that a folder new in this release comes after the known ones.
TEST_F(PackTest, PreviousReleaseSuppliesVersionsAndAddresses) {
  // The previous release is just a configuration written by hand, with no archives beside it. The
  // NormalAsset record lists no files, so the files in the content count as a change and its
  // version moves.
  HotUpdateConfig previous;
  previous.GameVer = "2.1";
  previous.GameVerInnerCode = 21;
  previous.ShopVer = 4;
  previous.HotUpdateVersion = 9;
  previous.VersionAccumulate = 30;
  previous.WxTextureCDN = "https://cdn.example/tex";
  AssetHotUpdateData& known = previous.AddNewAssetHotUpdateData("NormalAsset");
  // The zeros matter: counting up has to keep the width, so v009 becomes v010 and not v10.
  known.AssetVer = "v009";
  known.DownloadUrl = "https://main.example/a/{0}";
  known.DownloadUrl_Backup = "https://backup.example/a/{0}";
  known.DownloadUrl_Oversea = "https://oversea.example/a/{0}";
  WriteFile(tmp / "prev.json", previous.ToIndentedJson());

  // Built without Options(), which sets the game version and both addresses and would hide whether
  // those values come from the previous release.
  PackOptions o;
  o.contentDir = content();
  o.outputDir = tmp / "r";
  o.password = kPassword;
  o.previousConfig = tmp / "prev.json";
  // The one version given here wins over the previous release's 4.
  o.shopVer = 5;
  const HotUpdateConfig c = MustPack(o).serverConfig;
  EXPECT_EQ(c.GameVer, "2.1");
  EXPECT_EQ(c.GameVerInnerCode, 21);
  EXPECT_EQ(c.ShopVer, 5);
  // The release changed, so both counters move by one: HotUpdateVersion from 9 to 10 and
  // VersionAccumulate from 30 to 31.
  EXPECT_EQ(c.HotUpdateVersion, 10);
  EXPECT_EQ(c.VersionAccumulate, 31);
  EXPECT_EQ(c.WxTextureCDN, "https://cdn.example/tex");
  ASSERT_EQ(c.AllNormalAssets.size(), 2u);
  // Sorting by name would put Config first. The known folder keeps its place and the new one is
  // appended.
  EXPECT_EQ(c.AllNormalAssets[0].AssetName, "NormalAsset");
  EXPECT_EQ(c.AllNormalAssets[0].AssetVer, "v010");
  EXPECT_EQ(c.AllNormalAssets[0].FolderName, "NormalAsset_v010.zip");
  EXPECT_EQ(c.AllNormalAssets[1].AssetName, "Config");
  EXPECT_EQ(c.AllNormalAssets[1].AssetVer, "1");
  // Config had no record before and no option gives an address, so its three templates can only be
  // those of the NormalAsset record.
  for (const auto& a : c.AllNormalAssets) {
    EXPECT_EQ(a.DownloadUrl, "https://main.example/a/{0}");
    EXPECT_EQ(a.DownloadUrl_Backup, "https://backup.example/a/{0}");
    EXPECT_EQ(a.DownloadUrl_Oversea, "https://oversea.example/a/{0}");
  }
}

// Tests that packing some folders against a previous release keeps the others as they were,
// records, addresses and archive bytes included, even when they are gone from the content:
// otherwise the launcher would delete them from every player's data folder.
TEST_F(PackTest, FoldersNotNamedAreCarriedOverUnchanged) {
  WriteFile(content() / "Maps/m1.map", "map one");
  const HotUpdateConfig first = MustPack(Options("r1")).serverConfig;
  // Two ways of not being packed are covered: Maps is gone from the content, while Config is still
  // there but is not named in the options.
  fs::remove_all(content() / "Maps");
  WriteFile(content() / "NormalAsset/gameentry_assets.unity3d", "abcd");

  PackOptions o = Options("r2");
  // Naming a folder limits the run to it; the default, used for the first release, packs every
  // folder in the content.
  o.assets = {"NormalAsset"};
  o.previousConfig = tmp / "r1/HotUpdateConfig.json";
  o.downloadUrl = "http://127.0.0.1:9090/{0}";  // applies to what is packed, not to what is carried
  const PackResult second = MustPack(o);
  const HotUpdateConfig& c = second.serverConfig;
  EXPECT_EQ(Versions(c), (std::map<std::string, std::string>{{"Config", "1"}, {"Maps", "1"}, {"NormalAsset", "2"}}));
  EXPECT_EQ(c.AllNormalAssets[0].AssetName, "Config");  // the previous order stands
  EXPECT_EQ(second.carriedAssets, (std::vector<std::string>{"Config", "Maps"}));
  // Maps is missing from the content but was not among the named folders, so its absence must not
  // be taken for a removal.
  EXPECT_TRUE(second.removedAssets.empty());
  EXPECT_EQ(c.HotUpdateVersion, 2);
  for (const char* name : {"Config", "Maps"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(c.GetAssetHotUpdateData(name), nullptr);
    // Whole records are compared, so the carried folders keep their old address on port 8080
    // although this run was given 9090.
    EXPECT_EQ(*c.GetAssetHotUpdateData(name), *first.GetAssetHotUpdateData(name));
    const std::string archive = first.GetAssetHotUpdateData(name)->FolderName;
    EXPECT_EQ(ReadFile(tmp / "r2" / archive), ReadFile(tmp / "r1" / archive));  // the release serves as it stands
  }
  EXPECT_EQ(c.GetAssetHotUpdateData("NormalAsset")->DownloadUrl, "http://127.0.0.1:9090/{0}");
  EXPECT_EQ(ReadConfig(tmp / "r2/HotUpdateConfig.json"), c);
}

// Tests that no run gives an existing archive name other bytes: a folder holding a release is
// refused unless the previous release lives there or the run is forced; an unchanged folder keeps
// its archive's bytes (zip encryption makes every packing differ), a forced run moves a folder
// whose name is taken to the next free version.
TEST_F(PackTest, ArchiveNamesNeverGetOtherBytes) {
  // In the forced run without a previous release nothing tells Pack that NormalAsset is unchanged.
  // NormalAsset_1.zip is taken, so the folder moves to version 2. With the previous release given,
  // it can stay at 1. In the last case it is unchanged too, but the file under its name holds
  // other bytes, so it has to move as well.
  struct Case {
    const char* what;
    std::string out;
    bool withPrevious, force;
    std::string error;  // empty: the run succeeds
    std::map<std::string, std::string> versions;
    std::string strayArchive;  // put into the output folder beforehand, with other bytes
  } cases[] = {
      {"into the release again, told nothing", "r1", false, false, "is not empty: give --previous", {}, ""},
      {"into the release again, with it as the previous", "r1", true, false, "", {{"Config", "2"}, {"NormalAsset", "1"}}, ""},
      {"into the release again, forced", "r1", false, true, "", {{"Config", "2"}, {"NormalAsset", "2"}}, ""},
      {"into a new folder, with the previous", "r2", true, false, "", {{"Config", "2"}, {"NormalAsset", "1"}}, ""},
      {"into a folder whose file under an unchanged name is another, forced", "r2", true, true, "",
       {{"Config", "2"}, {"NormalAsset", "2"}}, "NormalAsset_1.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "r1");
    fs::remove_all(tmp / "r2");
    fs::remove_all(content());
    SetUp();
    const HotUpdateConfig first = MustPack(Options("r1")).serverConfig;
    // Holds the first release's archives in memory, because some cases write into r1 itself and
    // the files could no longer serve as the reference.
    std::map<std::string, std::string> before;
    for (const auto& item : fs::directory_iterator(tmp / "r1")) {
      // Archives alone are kept; HotUpdateConfig.json may well be replaced when the new release
      // goes into r1.
      if (item.path().extension() == ".zip") before[item.path().filename().string()] = ReadFile(item.path());
    }
    WriteFile(content() / "Config/balance.json", R"({"gold": 12})");
    // The stray file is placed after the folders were cleared and before Pack runs, so that Pack
    // finds the name already in use.
    if (!c.strayArchive.empty()) WriteFile(tmp / c.out / c.strayArchive, "someone else's bytes");

    PackOptions o = Options(c.out);
    if (c.withPrevious) o.previousConfig = tmp / "r1/HotUpdateConfig.json";
    o.force = c.force;
    std::string error;
    // Called directly and not through MustPack, since one of the cases has to fail.
    auto result = Pack(o, nullptr, &error);
    if (!c.error.empty()) {
      EXPECT_FALSE(result);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // A refused run must leave the release it would have overwritten as it was.
      EXPECT_EQ(ReadConfig(tmp / "r1/HotUpdateConfig.json"), first);
    } else {
      ASSERT_TRUE(result) << error;
      EXPECT_EQ(Versions(result->serverConfig), c.versions);
      for (const auto& a : result->serverConfig.AllNormalAssets) {
        // The recorded size has to be that of the file really lying under the name. Keeping an old
        // archive while recording the size of a newly encrypted one would show up here.
        EXPECT_EQ(a.AssetSize, static_cast<int64_t>(fs::file_size(tmp / c.out / a.FolderName))) << a.FolderName;
      }
    }
    // This holds for the refused run and the successful ones alike. Comparing inside EXPECT_TRUE
    // keeps binary archive bytes out of the failure output.
    for (const auto& [name, bytes] : before) EXPECT_TRUE(ReadFile(tmp / "r1" / name) == bytes) << name;
    if (!c.strayArchive.empty()) {
      EXPECT_EQ(ReadFile(tmp / c.out / c.strayArchive), "someone else's bytes");
    } else if (c.out == "r2") {
      // Encrypting again would give different bytes, so equality shows that the unchanged folder's
      // archive was copied from r1.
      EXPECT_TRUE(ReadFile(tmp / "r2/NormalAsset_1.zip") == before["NormalAsset_1.zip"]);
    }
  }
}

// The last run of digits is counted up wherever it stands. A carry may lengthen it, as in 1.9-beta
// to 1.10-beta, leading zeros keep their width, as in 009 to 010, and text without digits gets a 1
// appended.
TEST(PackNames, NextAssetVerCountsTheLastNumberUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "2"}, {"9", "10"}, {"009", "010"}, {"1.2", "1.3"}, {"1.9-beta", "1.10-beta"}, {"v", "v1"}, {"", "1"}};
  for (const auto& [from, to] : cases) EXPECT_EQ(NextAssetVer(from), to) << from;
}

// A name may hold spaces, inner dots and letters outside ASCII. Both kinds of slash, the two dot
// names and control characters such as a tab are refused, so that a name cannot lead out of its
// parent folder.
TEST(PackNames, SingleFolderNames) {
  for (const char* good : {"NormalAsset", "HotUpdateDlls", "资源", "a b", "x.y"}) EXPECT_TRUE(IsSingleFolderName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/abs", "a\\b", "tab\there"}) EXPECT_FALSE(IsSingleFolderName(bad)) << bad;
}

// Tests that each mistake ends the run with a message naming it, before anything is written.
TEST_F(PackTest, MistakesAreReportedClearly) {
  // A plain file where a folder is needed makes every path below it impossible to create, even for
  // a user whom permissions would not stop.
  WriteFile(tmp / "plainfile", "x");
  // Each edit puts one mistake into otherwise valid options, so the message has to be about that
  // mistake. The edits run in the loop below, after the files they refer to have been written.
  struct Case {
    const char* what;
    std::function<void(PackOptions&)> edit;
    std::string message;
  } cases[] = {
      {"missing content folder", [&](PackOptions& o) { o.contentDir = tmp / "nope"; }, "no content folder at"},
      {"missing asset folder", [](PackOptions& o) { o.assets = {"Config", "Maps"}; }, "no asset folder"},
      {"asset path", [](PackOptions& o) { o.assets = {"../content/Config"}; }, "is not a single folder name"},
      {"asset dot", [](PackOptions& o) { o.assets = {"."}; }, "is not a single folder name"},
      {"nested asset", [](PackOptions& o) { o.assets = {"NormalAsset/sub"}; }, "is not a single folder name"},
      {"unwritable output", [&](PackOptions& o) { o.outputDir = tmp / "plainfile/release"; }, "output folder"},
      {"no address", [](PackOptions& o) { o.downloadUrl.reset(); }, "--download-url"},
      {"no password", [](PackOptions& o) { o.password.clear(); }, "password"},
      {"package without HttpDNSConfig.json",
       [&](PackOptions& o) {
         // A package path and a localization folder are given here, so HttpDNSConfig.json is what
         // the package still lacks.
         o.packagePath = tmp / "app.zip";
         o.localizationDir = tmp.path();
       },
       "HttpDNSConfig.json"},
      {"unwritable package",
       [&](PackOptions& o) {
         // The other inputs of the package are supplied, so that the run gets as far as its
         // unusable path.
         o.packagePath = tmp / "plainfile/app.zip";
         o.httpDnsConfig = tmp / "dns.json";
         o.localizationDir = tmp / "loc";
       },
       "cannot write the package"},
      {"bad signing key", [](PackOptions& o) { o.signKeyPem = "not a key"; }, "signing key"},
      {"address without the name", [](PackOptions& o) { o.downloadUrl = "http://127.0.0.1:8080/all.zip"; },
       "the address http://127.0.0.1:8080/all.zip has no {0}"},
      {"backup address without the name", [](PackOptions& o) { o.downloadUrlBackup = "http://127.0.0.1:8081/"; },
       "has no {0}"},
      {"damaged previous configuration", [&](PackOptions& o) { o.previousConfig = tmp / "broken.json"; },
       (tmp / "broken.json").string() + " is damaged at line 3, column 14: "},
      {"previous configuration of the wrong shape", [&](PackOptions& o) { o.previousConfig = tmp / "shape.json"; },
       (tmp / "shape.json").string() + " is damaged: "},
      {"missing previous configuration", [&](PackOptions& o) { o.previousConfig = tmp / "none.json"; },
       "cannot read the configuration: cannot read " + (tmp / "none.json").string()},
  };
  // On the third line, two spaces, the nine columns of the quoted key, a colon and a space come
  // before the bracket. That puts it at column 14, the position that the message must give.
  WriteFile(tmp / "broken.json", "{\n  \"GameVer\": \"1\",\n  \"ShopVer\": ]\n}\n");
  // This is valid JSON with an object where a list belongs. No position in the text is at fault,
  // so the expected message gives none.
  WriteFile(tmp / "shape.json", R"({"AllNormalAssets": {"AssetName": 3}})");
  WriteFile(tmp / "dns.json", "{}");
  WriteFile(tmp / "loc/EN.json", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackOptions o = Options("out");
    c.edit(o);
    std::string error;
    EXPECT_FALSE(Pack(o, nullptr, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The cases share the folder "out", which works because none of them may leave a release
    // there.
    EXPECT_FALSE(fs::exists(tmp / "out/HotUpdateConfig.json"));
    // The password is part of the options in nearly every case, and no message may repeat it.
    EXPECT_EQ(error.find(kPassword), std::string::npos);
  }
}

// Tests that code files are signed inside the archive and the package, that the signatures verify
// with the public key, and that the package holds what the app ships under "assets/".
TEST_F(PackTest, SignsCodeFilesAndAssemblesThePackage) {
  WriteFile(content() / "HotUpdateDlls/HotUpdate.dll", "game code");
  WriteFile(content() / "HotUpdateDlls/Ferry.Core.dll", "metadata");
  WriteFile(tmp / "HttpDNSConfig.json", R"({"httpDNSEnable": false})");
  for (const char* lang : {"EN", "CN", "TC"}) WriteFile(tmp / "loc" / (std::string(lang) + ".json"), R"({"items": []})");
  std::string privateKey, publicKey;
  // Both keys are filled in as text; without them the rest of the test has nothing to sign or
  // check with.
  ASSERT_TRUE(platform::GenerateEd25519KeyPair(privateKey, publicKey));

  PackOptions o = Options("r");
  o.signKeyPem = privateKey;
  o.packagePath = tmp / "app.zip";
  // Config is left out on purpose, so that the checks below can tell the shipped folders from the
  // released ones.
  o.packageAssets = {"HotUpdateDlls", "NormalAsset"};
  o.httpDnsConfig = tmp / "HttpDNSConfig.json";
  o.localizationDir = tmp / "loc";
  const PackResult result = MustPack(o);

  const AssetHotUpdateData* code = result.serverConfig.GetAssetHotUpdateData("HotUpdateDlls");
  ASSERT_NE(code, nullptr);
  // The signatures are files of the archive like any others, with records of their own, each
  // sorted right after the file it belongs to.
  std::vector<std::string> listed;
  for (const auto& f : code->MD5Codes) listed.push_back(f.fileName);
  EXPECT_EQ(listed, (std::vector<std::string>{"Ferry.Core.dll", "Ferry.Core.dll.sig", "HotUpdate.dll", "HotUpdate.dll.sig"}));
  EXPECT_FALSE(fs::exists(content() / "HotUpdateDlls/HotUpdate.dll.sig"));  // the content stays untouched

  const fs::path out = tmp / "code";
  ASSERT_EQ(Sh("unzip -q -P " + std::string(kPassword) + " " + Quote((tmp / "r" / code->FolderName).string()) +
               " -d " + Quote(out.string())),
            0);
  // The check uses the bytes extracted from the archive, which are what a player receives, and not
  // the files in the content.
  for (const char* name : {"HotUpdate.dll", "Ferry.Core.dll"}) {
    const std::string data = ReadFile(out / name);
    const std::string sig = ReadFile(out / (std::string(name) + ".sig"));
    EXPECT_TRUE(platform::VerifyEd25519(publicKey, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                                        std::span(reinterpret_cast<const uint8_t*>(sig.data()), sig.size())))
        << name;
  }

  std::string listing;
  // The -Z1 option prints one entry name per line, with folders ending in "/". The folder entries
  // are therefore part of the expected list.
  ASSERT_EQ(RunCommand("unzip -Z1 " + Quote(o.packagePath.string()), listing), 0);
  std::vector<std::string> entries = Lines(listing);
  // The order of entries inside the package is not under test, so it is removed before comparing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "assets/", "assets/HotUpdateConfig.json", "assets/HotUpdateDlls/",
                         "assets/HotUpdateDlls/Ferry.Core.dll", "assets/HotUpdateDlls/Ferry.Core.dll.sig",
                         "assets/HotUpdateDlls/HotUpdate.dll", "assets/HotUpdateDlls/HotUpdate.dll.sig",
                         "assets/HttpDNSConfig.json", "assets/Localization/", "assets/Localization/CN.json",
                         "assets/Localization/EN.json", "assets/Localization/TC.json", "assets/NormalAsset/",
                         "assets/NormalAsset/gameentry_assets.unity3d", "assets/NormalAsset/sub/",
                         "assets/NormalAsset/sub/deep/", "assets/NormalAsset/sub/deep/empty.bin"}));

  // The package copy lists exactly the shipped folders, with the server copy's records for them.
  ASSERT_EQ(Sh("unzip -q " + Quote(o.packagePath.string()) + " -d " + Quote((tmp / "pkg").string())), 0);
  // The package was extracted without a password, unlike the release archives, so this also shows
  // that its files are not encrypted.
  const HotUpdateConfig packaged = ReadConfig(tmp / "pkg/assets/HotUpdateConfig.json");
  ASSERT_TRUE(result.packageConfig);
  EXPECT_EQ(packaged, *result.packageConfig);
  // Without the count, a package that listed too few folders would still pass the loop below.
  ASSERT_EQ(packaged.AllNormalAssets.size(), 2u);
  for (const auto& a : packaged.AllNormalAssets) {
    EXPECT_EQ(a, *result.serverConfig.GetAssetHotUpdateData(a.AssetName));
    EXPECT_NE(a.AssetName, "Config");
  }
  // Versions that belong to the whole release are copied into the package's configuration too.
  EXPECT_EQ(packaged.ShopVer, 7);
  EXPECT_EQ(ReadFile(tmp / "pkg/assets/HttpDNSConfig.json"), ReadFile(tmp / "HttpDNSConfig.json"));
}

// The settings give the password under the key zipPassword. The password file gives its first
// line, without the carriage return of a Windows line ending, and later lines are ignored.
TEST(PackPassword, ComesFromTheSettingsOrAPasswordFile) {
  TempDir tmp;
  WriteFile(tmp / "settings.json", R"({"testHost": "https://t", "zipPassword": "Ab3dEf7h"})");
  WriteFile(tmp / "nopw.json", R"({"testHost": "https://t"})");
  // The text breaks off right after the password. A parser's message may quote what it read last,
  // so this is where the password could slip into the error.
  WriteFile(tmp / "broken.json", R"({"zipPassword": "Ab3dEf7h",)");
  WriteFile(tmp / "pw.txt", "Xy9wVu1t\r\nignored\n");
  std::string error;
  EXPECT_EQ(ReadPasswordFromSettings(tmp / "settings.json", &error), "Ab3dEf7h");
  EXPECT_EQ(ReadPasswordFile(tmp / "pw.txt", &error), "Xy9wVu1t");
  EXPECT_FALSE(ReadPasswordFromSettings(tmp / "nopw.json", &error));
  // The error has to name the missing key, so that the user knows what to add to the settings.
  EXPECT_NE(error.find("zipPassword"), std::string::npos);
  EXPECT_FALSE(ReadPasswordFromSettings(tmp / "broken.json", &error));
  EXPECT_EQ(error.find("Ab3dEf7h"), std::string::npos) << error;
  EXPECT_FALSE(ReadPasswordFromSettings(tmp / "missing.json", &error));
}

// Tests the executable as a release script runs it: help, a release from the deployment
// settings, a clear failure, and no password in anything it prints.
TEST(PackCommand, RunsFromTheCommandLine) {
  TempDir tmp;
  // Adjacent string literals are joined at compile time, so FERRY_TEST_EMULATOR has to be defined
  // as one. It stands before the quoted program so that the shell can run the program through it.
  const std::string exe = FERRY_TEST_EMULATOR " " + Quote(FERRY_PACK_EXE);
  std::string out;
  ASSERT_EQ(RunCommand(exe + " --help", out), 0);
  EXPECT_NE(out.find("usage: ferry-pack"), std::string::npos);

  WriteFile(tmp / "content/NormalAsset/gameentry_assets.unity3d", "bundle");
  WriteFile(tmp / "settings.json", R"({"zipPassword": "Qw8eRt5y"})");
  // The later runs append an option to this same command, so they point at a release folder that
  // the first run has already filled.
  const std::string base = exe + " --content " + Quote((tmp / "content").string()) + " --out " +
                           Quote((tmp / "release").string()) + " --settings " + Quote((tmp / "settings.json").string()) +
                           " --download-url 'http://127.0.0.1:9/{0}'";
  ASSERT_EQ(RunCommand(base, out), 0) << out;
  EXPECT_NE(out.find("NormalAsset 1 (new)"), std::string::npos) << out;
  EXPECT_NE(out.find("packing NormalAsset (1/1)"), std::string::npos) << out;  // not a terminal: plain lines
  EXPECT_EQ(out.find("Qw8eRt5y"), std::string::npos);
  // Opening the archive with the password from settings.json shows that this value, and not some
  // other, encrypted it.
  EXPECT_EQ(Sh("unzip -t -P Qw8eRt5y " + Quote((tmp / "release/NormalAsset_1.zip").string())), 0);

  // The output folder is no longer empty at this point, yet the message has to be about the asset
  // name, so the name must be checked first.
  EXPECT_EQ(RunCommand(base + " --asset NormalAsset/x", out), 1);
  EXPECT_NE(out.find("ferry-pack: asset name \"NormalAsset/x\" is not a single folder name"), std::string::npos) << out;
  // An option value that cannot be read gives 2, while a request that was read but cannot be
  // carried out, like the one above, gives 1.
  EXPECT_EQ(RunCommand(base + " --shop-ver seven", out), 2);
  EXPECT_NE(out.find("--shop-ver needs a whole number"), std::string::npos) << out;
  EXPECT_EQ(out.find("Qw8eRt5y"), std::string::npos);
}

}  // namespace
}  // namespace ferry::tools
