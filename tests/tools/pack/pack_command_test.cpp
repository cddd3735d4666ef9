// ferry-pack as a release script runs it: usage mistakes, verify, keygen and being interrupted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ferry/launch/hot_update_config.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/tools/tool_process.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using Framework::Inner::HotUpdateConfig;

// Runs the built ferry-pack binary as a child process and judges it by exit status, printed lines
// and the files it leaves. The fixture writes a small content tree, a settings file with the zip
// password and a file with another password into a temporary folder. Most runs join option strings
// into one shell command and hand it to RunTool; the interrupt test uses ToolProcess, because it
// must act while the packer is still working. Later steps build on earlier output: a release has
// to be packed, and a key pair made, before verify can look at them.
constexpr const char* kPassword = "Qw8eRt5y";

// The program's words are quoted by ToolCommand, but args goes to the shell as it stands, so a
// path put into args has to pass through Quoted first.
std::string Pack(const std::string& args) { return ToolCommand(FERRY_PACK_EXE) + " " + args; }

class PackCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two asset folders give two archives. VerifyNamesEachProblem reaches them by position: index
    // 1 of AllNormalAssets is NormalAsset, and index 1 of its file list is sub/level.bin, so a
    // folder or file that changes this order breaks its cases.
    WriteFile(tmp / "content/NormalAsset/gameentry_assets.unity3d", "bundle");
    // The length is part of an expected message: the "file size differs" case looks for "has 3000
    // bytes".
    WriteFile(tmp / "content/NormalAsset/sub/level.bin", std::string(3000, 'L'));
    WriteFile(tmp / "content/HotUpdateDlls/HotUpdate.dll", "game code");
    // The raw string stops right after the opening quote of the value, so the password and the
    // closing quote and brace complete a one-key JSON object.
    WriteFile(tmp / "settings.json", std::string(R"({"zipPassword": ")") + kPassword + "\"}");
    // The newline ends the password line; the verify test cuts the text at that newline before it
    // tries the password on the archive itself.
    WriteFile(tmp / "other.txt", "Zz1xYy2w\n");
  }

  // The options of a release into out, without the password.
  std::string Release(const std::string& out) const {
    // The single quotes hand the address to the tool untouched by the shell; {0} is where the
    // archive's name goes, and an address without it is refused.
    return "--content " + Quoted((tmp / "content").string()) + " --out " + Quoted((tmp / out).string()) +
           " --download-url 'http://127.0.0.1:9/{0}'";
  }
  // Begins with a space so that it can be appended directly to Release or to another option.
  std::string Settings() const { return " --settings " + Quoted((tmp / "settings.json").string()); }

  TempDir tmp;
};

// Tests that each usage mistake ends the run with its status and one line that names it.
TEST_F(PackCommandTest, MistakesEndWithAStatusAndALine) {
  // r1 is used by several cases below: as an output folder that is not empty, as a folder wrongly
  // given to --previous, and as the release that verify is pointed at.
  ASSERT_EQ(RunTool(Pack(Release("r1") + Settings())).status, 0);
  ASSERT_EQ(RunTool(Pack("keygen --out " + Quoted((tmp / "keys").string()))).status, 0);
  // The signed release is the --previous of later cases. Since it signs HotUpdateDlls, a run
  // without a key ends with status 2 unless that folder is carried over or --allow-unsigned is
  // given.
  ASSERT_EQ(RunTool(Pack(Release("signed") + Settings() + " --sign-key " +
                         Quoted((tmp / "keys/code-signing-private.pem").string())))
                .status,
            0);
  // As a script joins a folder variable that ends in a slash with the file's name; the message
  // names the file without the doubled slash.
  const std::string signedPrevious = " --previous " + Quoted((tmp / "signed").string() + "//HotUpdateConfig.json");
  WriteFile(tmp / "broken.json", "{\"GameVer\": \"1\",\n\"AllNormalAssets\": [}\n");
  // Used by the cases that leave out --out or its value, which Release would supply.
  const std::string content = " --content " + Quoted((tmp / "content").string());
  struct Case {
    std::string args;
    int status;
    std::string line;
  } cases[] = {
      {"--help", 0, "usage: ferry-pack --content DIR --out DIR"},
      {"--help", 0, "--httpdns FILE             HttpDNSConfig.json for the package: a JSON object with"},
      {"--version", 0, "ferry-pack "},
      {"--frobnicate", 2, "ferry-pack: unknown option --frobnicate"},
      {"--frobnicate=3", 2, "ferry-pack: unknown option --frobnicate"},
      {"publish", 2, "ferry-pack: unknown command publish"},
      {"--shop-ver seven" + Settings(), 2, "ferry-pack: --shop-ver needs a whole number"},
      {"--shop-ver=7x" + Settings(), 2, "ferry-pack: --shop-ver needs a whole number"},
      {"--hot-update-version 99999999999" + Settings(), 2, "ferry-pack: --hot-update-version needs a whole number"},
      {content + " --out", 2, "ferry-pack: --out needs a value"},
      {content + Settings(), 2, "ferry-pack: --out is required"},
      {Release("r2"), 2, "ferry-pack: the zip password is needed: give --settings or --password-file"},
      {Release("r2") + Settings() + " --asset NormalAsset extra", 2, "ferry-pack: unknown command extra"},
      {Release("r2") + Settings() + " --download-url=http://127.0.0.1:9/all.zip", 1,
       "ferry-pack: the address http://127.0.0.1:9/all.zip has no {0} for the archive's name"},
      {Release("r1") + Settings(), 1, "ferry-pack: the output folder " + (tmp / "r1").string() + " is not empty"},
      {Release("r2") + Settings() + " --previous " + Quoted((tmp / "broken.json").string()), 1,
       "ferry-pack: " + (tmp / "broken.json").string() + " is damaged at line 2, column 21: "},
      {Release("r2") + Settings() + " --previous " + Quoted((tmp / "r1").string()), 1,
       "ferry-pack: --previous " + (tmp / "r1").string() + " is a folder; give the HotUpdateConfig.json"},
      {Release("r2") + Settings() + signedPrevious, 2,
       "ferry-pack: --sign-key is missing: the previous release " + (tmp / "signed/HotUpdateConfig.json").string() +
           " signs HotUpdateDlls"},
      {Release("r2") + Settings() + signedPrevious + " --asset NormalAsset", 0, "HotUpdateDlls 1 (carried over)"},
      {Release("r2") + Settings() + signedPrevious + " --allow-unsigned", 0,
       "warning: HotUpdateDlls is packed without signatures"},
      {"verify", 2, "ferry-pack: verify needs the release folder"},
      {"verify " + Quoted((tmp / "r1").string()) + " --content x", 2, "ferry-pack: unknown option --content"},
      {"verify " + Quoted((tmp / "r1").string()) + " --public-key " + Quoted((tmp / "none.pem").string()), 2,
       "ferry-pack: cannot read " + (tmp / "none.pem").string()},
      {"keygen", 2, "ferry-pack: keygen needs --out DIR"},
  };
  // The cases run in table order in one temporary folder, so a folder left by one is seen by the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = RunTool(Pack(c.args));
    EXPECT_EQ(r.status, c.status) << r.output;
    // LineWith returns an empty string when the fragment is absent, so this passes if the fragment
    // stands anywhere in stdout or stderr.
    EXPECT_NE(LineWith(r.output, c.line), "") << r.output;
    // Two neighbouring cases pack into r2 successfully; without this the second would fail because
    // its output folder is not empty, as the r1 case does. After --help and --version there is no
    // r2, and remove_all accepts that.
    if (r.status == 0) fs::remove_all(tmp / "r2");
  }
  // Both spellings of a valued option, and the folder's first release said to be new.
  const ToolRun r = RunTool(Pack("--content=" + Quoted((tmp / "content").string()) + " --out=" +
                                 Quoted((tmp / "r3").string()) + " --download-url='http://127.0.0.1:9/{0}'" +
                                 " --settings=" + Quoted((tmp / "settings.json").string()) + " --shop-ver=4"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  NormalAsset 1 (new) NormalAsset_1.zip"), std::string::npos) << r.output;
}

// Tests that verify passes a sound release and names each kind of damage on a line of its own.
TEST_F(PackCommandTest, VerifyNamesEachProblem) {
  ASSERT_EQ(RunTool(Pack("keygen --out " + Quoted((tmp / "keys").string()))).status, 0);
  // A second, unrelated pair: its public key is well formed but did not sign the release, which
  // separates a failed signature from an unreadable key.
  ASSERT_EQ(RunTool(Pack("keygen --out " + Quoted((tmp / "other-keys").string()))).status, 0);
  const std::string sign = " --sign-key " + Quoted((tmp / "keys/code-signing-private.pem").string());
  const std::string key = " --public-key " + Quoted((tmp / "keys/code-signing-public.pem").string());
  const std::string otherKey = " --public-key " + Quoted((tmp / "other-keys/code-signing-public.pem").string());
  const std::string withPassword = " --password-from-settings " + Quoted((tmp / "settings.json").string());
  const std::string wrongPassword = " --password-file " + Quoted((tmp / "other.txt").string());

  // Changes the configuration and leaves the archives as packed, so the two disagree in exactly
  // the changed value. A failed ASSERT_TRUE leaves only this lambda, not the test, and verify then
  // runs on an unchanged release.
  auto edit = [&](const fs::path& release, auto change) {
    HotUpdateConfig c;
    ASSERT_TRUE(HotUpdateConfig::Read(ReadFile(release / "HotUpdateConfig.json"), c));
    change(c);
    WriteFile(release / "HotUpdateConfig.json", c.ToCompactJson());
  };
  // Each case gets a freshly packed release, applies damage to it and appends options to the
  // verify command. Empty options mean that file contents are not checked, so such a case can only
  // show problems visible without the password.
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> damage;
    std::string options;
    int status;
    std::string line;
  } cases[] = {
      {"sound", [](const fs::path&) {}, withPassword + key, 0, "2 archives, 4 files match, signatures valid"},
      {"sound, sizes only", [](const fs::path&) {}, "", 0, "contents not checked (no password given)"},
      {"archive missing", [](const fs::path& r) { fs::remove(r / "NormalAsset_1.zip"); }, withPassword, 1,
       "ferry-pack: NormalAsset_1.zip (NormalAsset): missing from "},
      {"size differs",
       [&](const fs::path& r) { edit(r, [](HotUpdateConfig& c) { c.AllNormalAssets[1].AssetSize += 1; }); }, "", 1,
       "ferry-pack: NormalAsset_1.zip: "},
      {"MD5 differs",
       [&](const fs::path& r) {
         // Edit(1) is the second listed file, sub/level.bin. Its size stays correct, so the MD5 is
         // the only thing left to differ.
         edit(r, [](HotUpdateConfig& c) { c.AllNormalAssets[1].MD5Codes.Edit(1).md5Code = std::string(32, 'a'); });
       },
       withPassword, 1, "ferry-pack: NormalAsset_1.zip: sub/level.bin does not match its MD5"},
      {"file size differs",
       [&](const fs::path& r) { edit(r, [](HotUpdateConfig& c) { c.AllNormalAssets[1].MD5Codes.Edit(1).fileSize = 7; }); },
       withPassword, 1, "ferry-pack: NormalAsset_1.zip: sub/level.bin has 3000 bytes, the configuration says 7"},
      {"listed file missing",
       [&](const fs::path& r) {
         // Adds an entry with no counterpart in the archive; the real files still match, so the
         // missing one is what gets reported.
         edit(r, [](HotUpdateConfig& c) { c.AllNormalAssets[1].MD5Codes.push_back({"gone.bin", std::string(32, '0')}); });
       },
       withPassword, 1, "ferry-pack: NormalAsset_1.zip: gone.bin is listed but not in the archive"},
      {"wrong password", [](const fs::path&) {}, wrongPassword, 1,
       "ferry-pack: HotUpdateDlls_1.zip: cannot be opened with the password: "},
      {"signatures from another key", [](const fs::path&) {}, withPassword + otherKey, 1,
       "ferry-pack: HotUpdateDlls_1.zip: the signature of HotUpdate.dll does not verify with the public key"},
      {"damaged configuration", [](const fs::path& r) { WriteFile(r / "HotUpdateConfig.json", "{\"GameVer\": }"); }, "",
       1, "HotUpdateConfig.json is damaged at line 1, column 13: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path release = tmp / "release";
    fs::remove_all(release);
    // Packs again until the release suits the case. A one-byte check lets a wrong password through
    // about once in 256 tries, and verify would then fail with another message than the expected
    // one.
    for (int tries = 0;; ++tries) {
      // Bounds the retries, so a packer whose archives keep accepting the other password fails the
      // test instead of looping forever.
      ASSERT_LT(tries, 64);
      fs::remove_all(release);
      const ToolRun packed = RunTool(Pack(Release("release") + Settings() + sign));
      ASSERT_EQ(packed.status, 0) << packed.output;
      // No header may pass the other password's check byte by chance.
      const std::string other = ReadFile(tmp / "other.txt");
      // Cases without the wrong password leave after the first pack, as the left side is already
      // true. Only HotUpdateDlls_1.zip is examined because that is the archive the expected
      // message names.
      if (c.options != wrongPassword ||
          EveryEntryRefusesPassword(release / "HotUpdateDlls_1.zip", other.substr(0, other.find('\n'))))
        break;
    }
    // Has to come after the loop, since each try deletes the release folder.
    c.damage(release);
    const ToolRun r = RunTool(Pack("verify " + Quoted(release.string()) + c.options));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(LineWith(r.output, c.line), "") << r.output;
  }
}

// Tests that verify --fetch asks for every archive at the address the launcher forms, so that
// names a URL path must escape are found by their own name, and that an archive the server lacks
// is named with its address.
TEST_F(PackCommandTest, VerifyFetchesEachArchiveAtTheLaunchersAddress) {
  // Characters that change an address if left raw: # starts a fragment, ? a query and % an escape.
  // "pre%20encoded" must have its own percent sign escaped, or the server would look for a name
  // with a space.
  const std::vector<std::string> names = {"with space", "hash#1", "per%cent", "what?", "a+b", "资源", "pre%20encoded"};
  for (const auto& name : names) WriteFile(tmp / "content" / name / "file.txt", "bytes of " + name);
  TestHttpServer server;
  // www does not exist yet: the release needs the server's address before it can be packed, so the
  // folder is filled afterwards.
  server.ServeFolder("/cdn", (tmp / "www").string());
  const ToolRun packed = RunTool(Pack("--content " + Quoted((tmp / "content").string()) + " --out " +
                                      Quoted((tmp / "release").string()) + " --download-url " +
                                      Quoted(server.Url("/cdn/{0}")) + Settings()));
  ASSERT_EQ(packed.status, 0) << packed.output;
  // Without the recursive option, copy creates www and takes the files directly inside release,
  // not those in subfolders.
  fs::copy(tmp / "release", tmp / "www");  // what the content server holds
  const std::string verify = Pack("verify " + Quoted((tmp / "release").string()) + " --fetch");
  ToolRun r = RunTool(verify);
  EXPECT_EQ(r.status, 0) << r.output;
  // The seven names above plus the fixture's two folders make nine addresses.
  EXPECT_NE(LineWith(r.output, std::to_string(names.size() + 2) + " addresses answer"), "") << r.output;
  // Exactly one HEAD for each archive, counted under its unescaped name, shows that the escaped
  // address led back to the right file.
  for (const auto& name : names) EXPECT_EQ(server.Count("HEAD", "/cdn/" + name + "_1.zip"), 1u) << name;

  // Only the server's copy goes; the local release stays complete, so the failure can come from
  // the fetch alone.
  fs::remove(tmp / "www/with space_1.zip");
  r = RunTool(verify);
  EXPECT_EQ(r.status, 1) << r.output;
  // The message gives the archive's name as it is and the address in its escaped form.
  EXPECT_NE(LineWith(r.output, "ferry-pack: with space_1.zip: " + server.Url("/cdn/with%20space_1.zip") + " answers 404"),
            "")
      << r.output;
}

// Tests that keygen's pair signs and verifies, that the private key is its owner's only, and that
// an existing key is never replaced.
TEST_F(PackCommandTest, KeygenMakesAPairThatSignsAndVerifies) {
  const std::string keygen = Pack("keygen --out " + Quoted((tmp / "keys").string()));
  ToolRun r = RunTool(keygen);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(LineWith(r.output, "codeSigningPublicKey"), "") << r.output;
  // The mask drops bits outside the read, write and execute sets, leaving exactly mode 0600 to
  // compare.
  EXPECT_EQ(fs::status(tmp / "keys/code-signing-private.pem").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Kept so that the end of the test can show that the refused second run left the key's bytes
  // alone.
  const std::string privateKey = ReadFile(tmp / "keys/code-signing-private.pem");

  r = RunTool(Pack(Release("release") + Settings() + " --sign-key " +
                   Quoted((tmp / "keys/code-signing-private.pem").string())));
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunTool(Pack("verify " + Quoted((tmp / "release").string()) + " --password-from-settings " +
                   Quoted((tmp / "settings.json").string()) + " --public-key " +
                   Quoted((tmp / "keys/code-signing-public.pem").string())));
  EXPECT_EQ(r.status, 0) << r.output;

  // The same command again, now with the pair in place: it must fail and not overwrite.
  r = RunTool(keygen);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(LineWith(r.output, "code-signing-private.pem already exists; keygen never replaces a key"), "") << r.output;
  EXPECT_EQ(ReadFile(tmp / "keys/code-signing-private.pem"), privateKey);
}

// Tests that SIGINT or SIGTERM while packing ends the run with status 130, without a new
// configuration and without scratch folders. A named pipe among the content holds the packer
// inside its folder until the signal was sent.
TEST_F(PackCommandTest, AnInterruptedRunCleansUpAfterItself) {
  // Both signals must give 130, although the shell's convention of 128 plus the signal number
  // would make it 143 for SIGTERM.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // The signal number in the names keeps the two rounds apart, so the second starts with its own
    // content and output folder.
    const fs::path content = tmp / ("slow" + std::to_string(signal));
    // 64 * 1024 bytes is the "64.0 KB" awaited below. The pipe adds nothing to the total, so that
    // line appears once this file is packed, with only the pipe left.
    WriteFile(content / "Big/a.bin", std::string(64 * 1024, 'a'));
    ASSERT_EQ(::mkfifo((content / "Big/z.pipe").c_str(), 0600), 0);
    const fs::path out = tmp / ("out" + std::to_string(signal));
    // No shell stands in between, so paths are passed without Quoted and the signal goes to the
    // started process itself.
    ToolProcess pack({FERRY_PACK_EXE, "--content", content.string(), "--out", out.string(), "--settings",
                      (tmp / "settings.json").string(), "--download-url", "http://127.0.0.1:9/{0}"});
    ASSERT_TRUE(pack.started());
    // Signalling earlier could hit the packer before it had begun its work, leaving nothing to
    // clean up.
    ASSERT_TRUE(pack.WaitForOutput("packed 64.0 KB of 64.0 KB")) << pack.Output();
    pack.Signal(signal);
    // Let the packer through the pipe; it may have stopped before opening it.
    pack.WaitUntil([&] {
      // A non-blocking open for writing fails while nobody has the pipe open for reading, so each
      // poll returns at once. When it succeeds, the packer's own blocked open is released, and the
      // close gives it end of file. The result of WaitUntil is ignored because a packer that has
      // already ended is just as good.
      const int fd = ::open((content / "Big/z.pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    });
    // Wait gives -1 for a process killed by the signal, so 130 shows that the packer handled it
    // and exited by itself.
    EXPECT_EQ(pack.Wait(), 130) << pack.Output();
    EXPECT_NE(LineWith(pack.Output(), "ferry-pack: interrupted; "), "") << pack.Output();
    EXPECT_FALSE(fs::exists(out / "HotUpdateConfig.json"));
    // The iterator throws if out does not exist, so the interrupted run is also expected to leave
    // the output folder itself in place.
    for (const auto& item : fs::directory_iterator(out)) {
      EXPECT_FALSE(item.path().filename().string().starts_with(".ferry-pack-")) << item.path();
    }
  }
}

}  // namespace
}  // namespace ferry::test
