#include "ferry/net/zip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ferry/net/mapped_file.h"
#include "ferry/platform/log.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace Framework::Inner {
namespace {

namespace fs = std::filesystem;
using ferry::platform::ArchiveCode;
using ferry::platform::ErrorCategory;
using ferry::platform::LogCapture;
using ferry::platform::StorageCode;
using ferry::platform::LogLevel;
using ferry::test::ReadFile;
using ferry::test::FileSizeLimit;
using ferry::test::ShellOutput;
using ferry::test::TempDir;
using ferry::test::WriteFile;

// Returns the status of std::system, not the exit code: an exit code of 1 arrives as 256 on Linux,
// so callers compare with 0 and nothing else. The redirection binds to the last command of a
// chain.
int Sh(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}


std::vector<uint8_t> Bytes(const fs::path& file) {
  const std::string s = ReadFile(file);
  return {s.begin(), s.end()};
}

// Compress calls this for folders and files alike, with a trailing slash on folder names. A
// folder's PostZip comes after its content.
struct ZipRecorder : IZipCallback {
  std::vector<std::string> pre, post;
  std::vector<bool> finishes;
  std::string refuse;  // PreZip answers false for this name
  bool PreZip(const ZipEntry& e) override {
    pre.push_back(e.Name);
    return e.Name != refuse;
  }
  void PostZip(const ZipEntry& e) override { post.push_back(e.Name); }
  void FinishAllZip(bool r) override { finishes.push_back(r); }
};

// Large archives call it from several threads at once.
struct UnzipRecorder : IUnzipCallback {
  // Guards pre and post while several slices report. A derived class must let the base method
  // return before taking it, as std::mutex is not recursive.
  std::mutex mutex;
  std::vector<std::string> pre, post;
  std::vector<bool> finishes;
  bool PreUnzip(const ZipEntry& e) override {
    std::lock_guard lock(mutex);
    pre.push_back(e.Name);
    return true;
  }
  void PostUnzip(const ZipEntry& e) override {
    std::lock_guard lock(mutex);
    post.push_back(e.Name);
  }
  // Takes no lock, as one call is expected for the whole archive however many threads unpack it.
  void FinishAllUnzip(bool r) override { finishes.push_back(r); }
  // Compares the whole list, so no call at all, or a second one, counts neither as success nor as
  // failure.
  bool Succeeded() const { return finishes == std::vector<bool>{true}; }
  bool Failed() const { return finishes == std::vector<bool>{false}; }
};

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept for TearDown; 936 is the code page for GBK, with which names lacking the UTF-8 flag are
    // read.
    codePage_ = Zip::GetDefaultCodePage();
    Zip::SetDefaultCodePage(936);
  }
  void TearDown() override {
    Zip::SetDefaultCodePage(codePage_);
    Zip::SetParallelUnzipThreshold(threshold_);
  }

  // F/a.txt, F/a.txt.meta, F/s/b.txt
  fs::path MakeTree() {
    WriteFile(tmp / "F/a.txt", "alpha");
    WriteFile(tmp / "F/a.txt.meta", "meta");
    WriteFile(tmp / "F/s/b.txt", "beta");
    return tmp / "F";
  }

  TempDir tmp;
  LogCapture log;
  int codePage_ = 0;
  // Read when the fixture is built, before a test body can change it.
  size_t threshold_ = Zip::GetParallelUnzipThreshold();
};

// ---- large archives, unpacked in slices ----

// Files of random bytes and of text below root/tree, in nested folders.
void MakeLargeTree(const fs::path& root, int files, size_t bytesEach) {
  const auto seed = std::random_device{}();
  std::printf("tree seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int i = 0; i < files; ++i) {
    std::string data(bytesEach / 2 + rng() % bytesEach, '\0');
    if (i % 2 == 0) {
      for (auto& c : data) c = static_cast<char>(rng());
    } else {
      for (size_t j = 0; j < data.size(); ++j) data[j] = "asset bundle "[j % 13];
    }
    const std::string folder = i % 7 == 0 ? "top" : 'd' + std::to_string(i % 5) + "/s" + std::to_string(i % 3);
    WriteFile(root / "tree" / folder / ('f' + std::to_string(i) + ".bin"), data);
  }
}

// Holds back the first entry until another thread has finished a file: one thread walking the
// whole archive in order would wait here forever, so the wait is bounded and then fails.
struct FirstWaitsForAnother : UnzipRecorder {
  std::string first;
  std::condition_variable finished;
  bool sawOtherFirst = false;
  bool PreUnzip(const ZipEntry& e) override {
    // Takes and releases the mutex itself, so it must come before the lock below.
    UnzipRecorder::PreUnzip(e);
    if (e.Name != first) return true;
    std::unique_lock lock(mutex);
    // Waiting releases the mutex, so other threads can get into PostUnzip. This thread is stuck
    // here, so a name in post can come from another thread alone.
    sawOtherFirst = finished.wait_for(lock, std::chrono::seconds(60), [this] { return !post.empty(); });
    return true;
  }
  void PostUnzip(const ZipEntry& e) override {
    UnzipRecorder::PostUnzip(e);
    // post has changed under the mutex by now, so the waiter either sees the new name or gets
    // woken.
    finished.notify_all();
  }
};

TEST_F(ZipTest, LargeArchivesUnpackInSlicesOnSeveralThreadsLikeUnzip) {
  MakeLargeTree(tmp / "src", 48, 24 * 1024);
  Zip::SetParallelUnzipThreshold(1);
  struct Case {
    const char* maker;
    std::string command;
  } cases[] = {
      {"Info-ZIP", "zip -q -r -P pw123456 ../a.zip tree"},
      {"Info-ZIP without folder entries", "zip -q -r -D -P pw123456 ../a.zip tree"},
      {"bsdtar", "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw123456 -cf ../a.zip tree"},
      // Neither can be cut into archives of their own: each slice reads the whole directory.
      {"Info-ZIP zip64", "zip -q -r -fz -P pw123456 ../a.zip tree"},
      {"bytes in front", "zip -q -r -P pw123456 ../p.zip tree && (echo stub; cat ../p.zip) > ../a.zip && rm ../p.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maker);
    fs::remove_all(tmp / "ref");
    fs::remove_all(tmp / "out");
    fs::remove(tmp / "a.zip");
    ASSERT_EQ(Sh(tmp / "src", c.command), 0);
    // 1 is a warning: the bytes in front
    ASSERT_EQ(Sh(tmp.path(), "unzip -q -P pw123456 a.zip -d ref; [ $? -le 1 ]"), 0);
    std::string first = ShellOutput(tmp.path(), "unzip -Z1 a.zip | head -n 1");
    first.pop_back();
    auto mapping = MappedFile::Map((tmp / "a.zip").string()).value();
    ASSERT_TRUE(mapping);
    FirstWaitsForAnother cb;
    cb.first = first;
    EXPECT_TRUE(Zip::DecompressFile(mapping.get(), (tmp / "out").string(), &cb, "pw123456").ok());
    EXPECT_TRUE(cb.Succeeded());
    EXPECT_TRUE(cb.sawOtherFirst) << "one thread walked the archive in order";
    EXPECT_EQ(cb.pre.size(), std::stoul(ShellOutput(tmp.path(), "unzip -Z1 a.zip | wc -l")));
    EXPECT_EQ(Sh(tmp.path(), "diff -r ref out"), 0);
    // From a file too, which is mapped for this.
    fs::remove_all(tmp / "out");
    UnzipRecorder byPath;
    EXPECT_TRUE(Zip::DecompressFile((tmp / "a.zip").string(), (tmp / "out").string(), &byPath, "pw123456").ok());
    EXPECT_EQ(Sh(tmp.path(), "diff -r ref out"), 0);
  }
}

TEST_F(ZipTest, AFailureInALaterSliceFailsTheWholeWithItsCause) {
  MakeLargeTree(tmp / "src", 32, 16 * 1024);
  WriteFile(tmp / "src/tree/zz/last.txt", "MARKER-" + std::string(20000, 'm'));
  Zip::SetParallelUnzipThreshold(1);
  struct Case {
    const char* fault;
    std::string build;  // run in src; the last entry carries the fault
    std::string cause;
  } cases[] = {
      {"another password", "zip -q -r -P pw123456 ../a.zip tree -x tree/zz/last.txt && zip -q -P other ../a.zip tree/zz/last.txt",
       std::string(Zip::kPasswordFailure)},
      {"damaged data", "zip -q -r ../a.zip tree -x tree/zz/last.txt && zip -q -0 ../a.zip tree/zz/last.txt", "CRC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The last entry's header must not pass pw123456's check byte (EveryEntryRefusesPassword).
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 64);
      fs::remove(tmp / "a.zip");
      ASSERT_EQ(Sh(tmp / "src", c.build), 0);
      if (std::string(c.fault) != "another password" ||
          ferry::test::EveryEntryRefusesPassword(tmp / "a.zip", "pw123456", "tree/zz/last.txt"))
        break;
    }
    std::string bytes = ReadFile(tmp / "a.zip");
    if (std::string(c.fault) == "damaged data") {
      const size_t at = bytes.find("MARKER-");
      ASSERT_NE(at, std::string::npos);
      bytes[at + 100] = 'x';
    }
    LogCapture local;
    UnzipRecorder cb;
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const auto result = Zip::DecompressFile(std::span<const uint8_t>(data), (tmp / "out").string(), &cb, "pw123456");
    ASSERT_FALSE(result);
    const std::string& error = result.error().text;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_EQ(Zip::IsPasswordFailure(result.error()), std::string(c.fault) == "another password") << error;
    EXPECT_TRUE(cb.Failed());
    EXPECT_EQ(local.Count("[ZipUtility.UnzipFile]: "), 1u);
    fs::remove_all(tmp / "out");
  }
}

// The resident part of this process's mapping that starts at data, in KiB.
size_t ResidentKib(const void* data) {
  std::ifstream smaps("/proc/self/smaps");
  std::ostringstream start;
  // A mapping's entry in smaps starts with its address range in bare hex, as in 7f00a000-7f00c000.
  // The dash belongs to the search text so that a longer address with the same beginning cannot
  // match.
  start << std::hex << reinterpret_cast<uintptr_t>(data) << '-';
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with(start.str())) inside = true;
    // The first Rss line after the range is that mapping's; the figure behind these 4 characters
    // is in KiB.
    if (inside && line.starts_with("Rss:")) return std::stoul(line.substr(4));
  }
  // Not found: the largest value, so that the upper limits in the test fail instead of passing by
  // accident.
  return SIZE_MAX;
}

TEST_F(ZipTest, UnpackedPagesOfAMappingAreGivenBack) {
  // Bytes stored as they are: the archive is as large as its content. Many entries, because
  // looking at an entry's header brings the pages around it in.
  MakeLargeTree(tmp / "src", 1200, 40 * 1024);
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r -0 ../a.zip tree"), 0);
  auto mapping = MappedFile::Map((tmp / "a.zip").string()).value();
  ASSERT_TRUE(mapping);
  const size_t archiveKib = mapping->size() / 1024;
  struct Sampling : UnzipRecorder {
    const void* data = nullptr;
    size_t peakKib = 0;
    void PostUnzip(const ZipEntry& e) override {
      UnzipRecorder::PostUnzip(e);
      std::lock_guard lock(mutex);
      if (post.size() % 16 == 1) peakKib = std::max(peakKib, ResidentKib(data));
    }
  };
  // One reader, then four slices.
  for (size_t threshold : {SIZE_MAX, mapping->size() / 2}) {
    SCOPED_TRACE(threshold);
    Zip::SetParallelUnzipThreshold(threshold);
    Sampling cb;
    cb.data = mapping->data();
    ASSERT_TRUE(Zip::DecompressFile(mapping.get(), (tmp / "out").string(), &cb).ok());
    EXPECT_EQ(Sh(tmp.path(), "diff -r src out"), 0);
    // Each reader keeps a few megabytes, and all is given back at the end.
    EXPECT_LT(cb.peakKib, (threshold == SIZE_MAX ? 12u : 24u) * 1024) << "of " << archiveKib;
    EXPECT_LT(ResidentKib(mapping->data()), 6u * 1024) << "of " << archiveKib;
    fs::remove_all(tmp / "out");
  }
}

TEST_F(ZipTest, CompressWritesFoldersBeforeTheirContentAndSkipsMeta) {
  const fs::path f = MakeTree();
  ZipRecorder cb;
  Zip::Compress({f.string()}, (tmp / "out.zip").string(), &cb);

  EXPECT_EQ(cb.finishes, std::vector<bool>{true});
  // Each folder is finished after what it holds, although the listing below shows it stored
  // before.
  EXPECT_EQ(cb.post, (std::vector<std::string>{"F/a.txt", "F/s/b.txt", "F/s/", "F/"}));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, (f / "a.txt.meta").string() + " not to zip"));
  // Another tool reads the archive and lists it in stored order.
  EXPECT_EQ(ShellOutput(tmp.path(), "unzip -Z1 out.zip"), "F/\nF/a.txt\nF/s/\nF/s/b.txt\n");
  // The two deflated entries are the two files; the folder entries carry no data.
  EXPECT_EQ(ShellOutput(tmp.path(), "unzip -Z -v out.zip | grep -c 'compression method: *deflated'"), "2\n");
}

TEST_F(ZipTest, CompressStopsAtAPathThatDoesNotExist) {
  WriteFile(tmp / "one.txt", "1");
  ZipRecorder cb;
  // The third path is there to show that work ends at the missing one, while the entry written
  // before it stays readable.
  Zip::Compress({(tmp / "one.txt").string(), (tmp / "missing").string(), (tmp / "one.txt").string()},
                (tmp / "out.zip").string(), &cb);
  EXPECT_EQ(cb.finishes, std::vector<bool>{false});
  EXPECT_EQ(ShellOutput(tmp.path(), "unzip -Z1 out.zip"), "one.txt\n");
}

TEST_F(ZipTest, PreZipRefusingAFolderSkipsItsContentAndStillSucceeds) {
  const fs::path f = MakeTree();
  ZipRecorder cb;
  // Folder names carry a trailing slash, so without it nothing would be refused.
  cb.refuse = "F/s/";
  Zip::Compress({f.string()}, (tmp / "out.zip").string(), &cb);
  EXPECT_EQ(cb.finishes, std::vector<bool>{true});
  EXPECT_EQ(ShellOutput(tmp.path(), "unzip -Z1 out.zip"), "F/\nF/a.txt\n");
}

TEST_F(ZipTest, CompressReportsMissingArgumentsAndAnUnwritableOutput) {
  ZipRecorder none;
  Zip::Compress({}, (tmp / "out.zip").string(), &none);
  EXPECT_EQ(none.finishes, std::vector<bool>{false});

  WriteFile(tmp / "x.txt", "x");
  ZipRecorder unwritable;
  Zip::Compress({(tmp / "x.txt").string()}, (tmp / "no/such/dir/out.zip").string(), &unwritable);
  EXPECT_EQ(unwritable.finishes, std::vector<bool>{false});
  EXPECT_TRUE(log.Contains(LogLevel::Error, "[Zip]: "));

  Zip::Compress({(tmp / "x.txt").string()}, (tmp / "out.zip").string(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "[Zip]: zip callback can not be null!"));
  // Covers both calls aimed at out.zip: the one without inputs and the one without a callback
  // leave no file.
  EXPECT_FALSE(fs::exists(tmp / "out.zip"));
}

TEST_F(ZipTest, PasswordRoundTripKeepsChineseNamesAndOtherToolsAgree) {
  WriteFile(tmp / "资源/文件.txt", "中文内容");
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  WriteFile(tmp / "资源/sub/big.bin", big);
  ZipRecorder zcb;
  Zip::Compress({(tmp / "资源").string()}, (tmp / "a.zip").string(), &zcb, "pass1234");
  ASSERT_EQ(zcb.finishes, std::vector<bool>{true});

  // Info-ZIP accepts the traditional encryption: tests fine with the password, not without.
  EXPECT_EQ(Sh(tmp.path(), "unzip -t -P pass1234 a.zip"), 0);
  EXPECT_NE(Sh(tmp.path(), "unzip -t -P wrongpwd a.zip"), 0);

  UnzipRecorder ucb;
  (void)Zip::DecompressFile((tmp / "a.zip").string(), (tmp / "out").string(), &ucb, "pass1234");
  ASSERT_TRUE(ucb.Succeeded());
  EXPECT_EQ(ucb.pre, (std::vector<std::string>{"资源/", "资源/文件.txt", "资源/sub/", "资源/sub/big.bin"}));
  EXPECT_EQ(ucb.post, (std::vector<std::string>{"资源/文件.txt", "资源/sub/big.bin"}));
  EXPECT_EQ(ReadFile(tmp / "out/资源/文件.txt"), "中文内容");
  EXPECT_EQ(ReadFile(tmp / "out/资源/sub/big.bin"), big);
}

TEST_F(ZipTest, InfoZipPasswordArchivesNeedTheRightPassword) {
  WriteFile(tmp / "src/d/x.txt", "secret data");
  for (int tries = 0; !ferry::test::EveryEntryRefusesPassword(tmp / "p.zip", "wrong123"); ++tries) {
    ASSERT_LT(tries, 64);
    fs::remove(tmp / "p.zip");
    ASSERT_EQ(Sh(tmp / "src", "zip -q -r -P right123 ../p.zip d"), 0);
  }

  struct Case {
    const char* password;
    bool ok;
  } cases[] = {{"right123", true}, {"wrong123", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    LogCapture local;
    UnzipRecorder cb;
    const fs::path out = tmp / ("out_" + std::string(c.password));
    const auto result = Zip::DecompressFile((tmp / "p.zip").string(), out.string(), &cb, c.password);
    EXPECT_EQ(cb.finishes, std::vector<bool>{c.ok});
    EXPECT_EQ(result.ok(), c.ok);
    if (result) {
      EXPECT_EQ(ReadFile(out / "d/x.txt"), "secret data");
    } else {
      // A kind of its own, so that the caller can tell a wrong password from damage.
      EXPECT_TRUE(Zip::IsPasswordFailure(result.error())) << result.error().text;
      EXPECT_EQ(cb.pre.back(), "d/x.txt");  // stops at the first encrypted file
      EXPECT_FALSE(fs::exists(out / "d/x.txt"));  // not left empty for a reader to take
      EXPECT_TRUE(cb.post.empty());
      EXPECT_EQ(local.Count("[ZipUtility.UnzipFile]: "), 1u);
    }
  }
}

TEST_F(ZipTest, NamesWithoutTheUtf8FlagUseTheCodePage) {
  WriteFile(tmp / "src/中文目录/文件.txt", "gbk");
  // bsdtar writes GBK names without the UTF-8 flag when asked for that charset, UTF-8 names
  // with the flag otherwise.
  ASSERT_EQ(Sh(tmp / "src", "LC_ALL=C.UTF-8 bsdtar --format zip --options zip:hdrcharset=CP936 -cf ../gbk.zip 中文目录"), 0);
  ASSERT_EQ(Sh(tmp / "src", "LC_ALL=C.UTF-8 bsdtar --format zip -cf ../utf8.zip 中文目录"), 0);
  ASSERT_NE(ReadFile(tmp / "gbk.zip").find("\xd6\xd0\xce\xc4"), std::string::npos);  // 中文 in GBK

  for (const char* name : {"gbk.zip", "utf8.zip"}) {
    SCOPED_TRACE(name);
    UnzipRecorder cb;
    const fs::path out = tmp / (std::string("out_") + name);
    (void)Zip::DecompressFile((tmp / name).string(), out.string(), &cb);
    ASSERT_TRUE(cb.Succeeded());
    EXPECT_EQ(cb.post, std::vector<std::string>{"中文目录/文件.txt"});
    EXPECT_EQ(ReadFile(out / "中文目录/文件.txt"), "gbk");
  }

  // With another code page the flagged archive is unaffected; the GBK one is read as CP437.
  Zip::SetDefaultCodePage(437);
  UnzipRecorder flagged;
  (void)Zip::DecompressFile((tmp / "utf8.zip").string(), (tmp / "again").string(), &flagged);
  EXPECT_TRUE(flagged.Succeeded());
  EXPECT_TRUE(fs::exists(tmp / "again/中文目录/文件.txt"));
  UnzipRecorder other;
  (void)Zip::DecompressFile((tmp / "gbk.zip").string(), (tmp / "cp437").string(), &other);
  ASSERT_FALSE(other.pre.empty());
  EXPECT_NE(other.pre.front(), "中文目录/");

  // Info-ZIP stores the raw UTF-8 bytes unflagged; they are no valid GBK, and such a name ends the
  // unpacking rather than being extracted under a made-up name.
  Zip::SetDefaultCodePage(936);
  ASSERT_EQ(Sh(tmp / "src", "LC_ALL=C zip -q -r ../raw.zip 中文目录"), 0);
  LogCapture local;
  UnzipRecorder raw;
  (void)Zip::DecompressFile((tmp / "raw.zip").string(), (tmp / "raw").string(), &raw);
  EXPECT_TRUE(raw.Failed());
  EXPECT_TRUE(raw.pre.empty());
  EXPECT_TRUE(local.Contains(LogLevel::Error, "[ZipUtility.UnzipFile]: "));
}

// Tests that archives without folder entries (Info-ZIP -D, as many build pipelines make them)
// unpack, and that the folders made for them obey the same bounds as folder entries.
TEST_F(ZipTest, ArchivesWithoutFolderEntriesUnpackInsideTheTargetOnly) {
  WriteFile(tmp / "src/top.txt", "t");
  WriteFile(tmp / "src/sub2/deep/f017.bin", "deep");
  WriteFile(tmp / "src/sub2/g.txt", "g");
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r -D ../nodirs.zip top.txt sub2"), 0);
  ASSERT_EQ(ShellOutput(tmp.path(), "unzip -Z1 nodirs.zip | grep -c '/$'"), "0\n");
  UnzipRecorder cb;
  EXPECT_TRUE(Zip::DecompressFile((tmp / "nodirs.zip").string(), (tmp / "out").string(), &cb).ok());
  EXPECT_TRUE(cb.Succeeded());
  EXPECT_EQ(ReadFile(tmp / "out/sub2/deep/f017.bin"), "deep");
  EXPECT_EQ(ReadFile(tmp / "out/sub2/g.txt"), "g");

  // A link where a folder belongs is never followed: it is removed and a folder made in its
  // place, wherever it points. A plain file in the way is left alone and fails the unpacking.
  fs::create_directories(tmp / "outside");
  WriteFile(tmp / "outside/g.txt", "outside");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    bool ok;
  } cases[] = {
      {"link leading out", [&](const fs::path& t) { fs::create_directory_symlink(tmp / "outside", t / "sub2"); }, true},
      {"dangling link", [&](const fs::path& t) { fs::create_directory_symlink(t / "gone", t / "sub2"); }, true},
      {"link loop", [&](const fs::path& t) { fs::create_directory_symlink("sub2", t / "sub2"); }, true},
      {"file in the way", [&](const fs::path& t) { WriteFile(t / "sub2", "x"); }, false},
      {"link inside", [&](const fs::path& t) {
         fs::create_directories(t / "real");
         fs::create_directory_symlink("real", t / "sub2");
       }, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = tmp / ('t' + std::to_string(i++));
    fs::create_directories(target);
    c.prepare(target);
    UnzipRecorder r;
    LogCapture local;
    const auto result = Zip::DecompressFile((tmp / "nodirs.zip").string(), target.string(), &r);
    EXPECT_EQ(r.finishes, std::vector<bool>{c.ok});
    EXPECT_EQ(result.ok(), c.ok) << (result ? "" : result.error().text);
    if (c.ok) {
      EXPECT_FALSE(fs::is_symlink(target / "sub2"));
      EXPECT_EQ(ReadFile(target / "sub2/deep/f017.bin"), "deep");
      EXPECT_TRUE(local.Contains(LogLevel::Warning, "removed a link where a folder belongs: " + (target / "sub2").string()));
    }
  }
  EXPECT_EQ(ReadFile(tmp / "outside/g.txt"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "outside"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(tmp / "t4/real"));

  // A link to the target itself, then "..": the link is not followed, so the name means what it
  // says, a folder below the target.
  WriteFile(tmp / "w2/esc/f.txt", "f");
  fs::create_directories(tmp / "w2/a");
  fs::create_directory_symlink(".", tmp / "w2/a/self");
  ASSERT_EQ(Sh(tmp / "w2/a", "bsdtar -P --format zip -cf ../climb.zip self/../esc/f.txt"), 0);
  const fs::path target = tmp / "t-climb/in";
  fs::create_directories(target);
  fs::create_directory_symlink(".", target / "self");
  UnzipRecorder climb;
  const auto result = Zip::DecompressFile((tmp / "w2/climb.zip").string(), target.string(), &climb);
  EXPECT_TRUE(climb.Succeeded()) << (result ? "" : result.error().text);
  EXPECT_EQ(ReadFile(target / "esc/f.txt"), "f");
  EXPECT_FALSE(fs::exists(tmp / "t-climb/esc"));
}

TEST_F(ZipTest, DamagedOrForeignBytesFailOnceWithoutThrowing) {
  WriteFile(tmp / "src/d/a.txt", std::string(50000, 'a'));
  WriteFile(tmp / "src/d/b.txt", std::string(50000, 'b'));
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r ../good.zip d"), 0);
  const std::string good = ReadFile(tmp / "good.zip");

  const std::string cases[] = {"this is not a zip archive at all", good.substr(0, good.size() / 2),
                               good.substr(0, 20), std::string(4096, '\0')};
  int i = 0;
  for (const auto& bytes : cases) {
    SCOPED_TRACE(i);
    LogCapture local;
    const fs::path file = tmp / (std::string("bad").append(std::to_string(i)).append(".zip"));
    WriteFile(file, bytes);
    UnzipRecorder byPath, byBytes;
    (void)Zip::DecompressFile(file.string(), (tmp / ('o' + std::to_string(i))).string(), &byPath);
    const auto data = Bytes(file);
    (void)Zip::DecompressFile(std::span<const uint8_t>(data), (tmp / ('p' + std::to_string(i))).string(), &byBytes);
    EXPECT_TRUE(byPath.Failed());
    EXPECT_TRUE(byBytes.Failed());
    EXPECT_EQ(local.Count("[ZipUtility.UnzipFile]: "), 2u);
    ++i;
  }
}

TEST_F(ZipTest, EntriesLeavingTheTargetFolderAreRefused) {
  // bsdtar -P keeps names exactly as given, "..", "/" and links included.
  WriteFile(tmp / "outside.txt", "o");
  WriteFile(tmp / "w/a/keep.txt", "k");
  fs::create_directories(tmp / "w/a");
  fs::create_symlink("../../outside.txt", tmp / "w/evil");
  fs::create_symlink("a/keep.txt", tmp / "w/fine");
  struct Case {
    std::string args;
    bool ok;
    std::string mustNotExist;
  } cases[] = {
      {"../outside.txt", false, "outside.txt"},
      {(tmp / "outside.txt").string(), false, ""},
      {"a/../../outside.txt", false, "outside.txt"},
      {"evil", false, "t/evil"},
      {"a a/keep.txt fine", true, ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path zip = tmp / ('t' + std::to_string(i) + ".zip");
    ASSERT_EQ(Sh(tmp / "w", "bsdtar -P --format zip -cf '" + zip.string() + "' " + c.args), 0);
    const fs::path target = tmp / "deep/t";
    fs::remove_all(tmp / "deep");
    UnzipRecorder cb;
    (void)Zip::DecompressFile(zip.string(), target.string(), &cb);
    EXPECT_EQ(cb.finishes, std::vector<bool>{c.ok});
    if (!c.mustNotExist.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "deep" / c.mustNotExist)));
    }
    ++i;
  }
  EXPECT_EQ(ReadFile(tmp / "outside.txt"), "o");
  EXPECT_EQ(ReadFile(tmp / "deep/t/fine"), "k");  // a link that points inside is kept
}

TEST_F(ZipTest, BytesAndStreamOverloadsUnpackLikeTheFile) {
  WriteFile(tmp / "src/d/x.txt", "xx");
  WriteFile(tmp / "src/d/e/y.txt", "yy");
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r -P pw123456 ../s.zip d"), 0);
  const auto data = Bytes(tmp / "s.zip");

  UnzipRecorder byBytes;
  (void)Zip::DecompressFile(std::span<const uint8_t>(data), (tmp / "b").string(), &byBytes, "pw123456");
  EXPECT_TRUE(byBytes.Succeeded());
  EXPECT_EQ(ReadFile(tmp / "b/d/e/y.txt"), "yy");

  std::istringstream in(std::string(data.begin(), data.end()));
  UnzipRecorder byStream;
  (void)Zip::DecompressFile(&in, (tmp / "s").string(), &byStream, "pw123456");
  EXPECT_TRUE(byStream.Succeeded());
  EXPECT_EQ(byStream.post, byBytes.post);
  EXPECT_EQ(ReadFile(tmp / "s/d/x.txt"), "xx");

  // A pipe-like stream that cannot seek is read front to back.
  struct NoSeek : std::streambuf {
    explicit NoSeek(std::string s) : text(std::move(s)) { setg(text.data(), text.data(), text.data() + text.size()); }
    std::string text;
  } buf(std::string(data.begin(), data.end()));
  std::istream forward(&buf);
  ASSERT_LT(forward.tellg(), 0);
  UnzipRecorder byForward;
  (void)Zip::DecompressFile(&forward, (tmp / "f").string(), &byForward, "pw123456");
  EXPECT_TRUE(byForward.Succeeded());
  EXPECT_EQ(ReadFile(tmp / "f/d/e/y.txt"), "yy");

  UnzipRecorder absent;
  (void)Zip::DecompressFile(static_cast<std::istream*>(nullptr), (tmp / "n").string(), &absent);
  EXPECT_TRUE(absent.Failed());
}

TEST_F(ZipTest, MissingInputsReportFalseAndAMissingCallbackOnlyLogs) {
  UnzipRecorder a, b, c;
  (void)Zip::DecompressFile(std::string(), (tmp / "o").string(), &a);
  (void)Zip::DecompressFile((tmp / "nothing.zip").string(), (tmp / "o").string(), &b);
  (void)Zip::DecompressFile(std::span<const uint8_t>(), (tmp / "o").string(), &c);
  EXPECT_TRUE(a.Failed());
  EXPECT_TRUE(b.Failed());
  EXPECT_TRUE(c.Failed());
  EXPECT_TRUE(log.Contains(LogLevel::Error, "[ZipUtility.UnzipFile]: "));
  (void)Zip::DecompressFile((tmp / "nothing.zip").string(), (tmp / "o").string(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "[Zip]: unzip callback can not be null!"));
}

TEST_F(ZipTest, AFailingWriteEndsTheUnpacking) {
  // A file-size limit makes writes fail the way a full disk does.
  WriteFile(tmp / "src/d/big.bin", std::string(2 << 20, 'z'));
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r ../big.zip d"), 0);
  UnzipRecorder cb;
  std::optional<Zip::Result> result;
  {
    FileSizeLimit full(1 << 20);
    result = Zip::DecompressFile((tmp / "big.zip").string(), (tmp / "out").string(), &cb);
  }
  EXPECT_TRUE(cb.Failed());
  EXPECT_TRUE(cb.post.empty());
  EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot write"));
  // Room, not the archive, is missing: the caller learns so from the error, with the errno.
  ASSERT_FALSE(*result);
  EXPECT_TRUE(result->error().Is(ErrorCategory::Storage, StorageCode::Full)) << result->error().ToString();
  EXPECT_EQ(result->error().rawCode, EFBIG);
  EXPECT_TRUE(fs::is_empty(tmp / "out/d"));  // the part written went with the failure
}

// Rewrites the uncompressed size that a one-entry archive lists, in its local header and in
// its central directory.
void ListUncompressedSize(const fs::path& zip, uint32_t size) {
  std::string bytes = ReadFile(zip);
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  for (size_t at : {size_t{22}, central + 24}) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  WriteFile(zip, bytes);
}

// Tests that an entry stops at the size its archive lists, and all entries together at the
// caller's bound: more is damage, found before it can fill the disk, and nothing of it stays.
TEST_F(ZipTest, AnEntryStopsAtItsListedSizeAndTheWholeAtTheBound) {
  // 64 MiB of zeros (a sparse file) deflate to about 64 KB; the crafted archive says 1,000 bytes.
  fs::create_directories(tmp / "src/d");
  { std::ofstream(tmp / "src/d/bomb.bin"); }
  fs::resize_file(tmp / "src/d/bomb.bin", 64 << 20);
  ASSERT_EQ(Sh(tmp / "src/d", "zip -q ../../bomb.zip bomb.bin"), 0);
  ListUncompressedSize(tmp / "bomb.zip", 1000);
  WriteFile(tmp / "src2/a.txt", std::string(600, 'a'));
  WriteFile(tmp / "src2/b.txt", std::string(600, 'b'));
  ASSERT_EQ(Sh(tmp / "src2", "zip -q ../two.zip a.txt b.txt"), 0);
  struct Case {
    const char* what;
    fs::path zip;
    int64_t bound;
    std::string cause;
  } cases[] = {
      {"entry inflating past its listed size", tmp / "bomb.zip", -1, "unpacks to more than its listed 1000 bytes"},
      {"entries past the folder's bound", tmp / "two.zip", 1000, "unpacks to more than the 1000 bytes listed for its folder"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = tmp / (std::string("out").append(std::to_string(i++)));
    for (bool inMemory : {false, true}) {
      UnzipRecorder cb;
      UnzipBounds bounds{.maxBytes = c.bound};
      const auto data = Bytes(c.zip);
      const auto result = inMemory ? Zip::DecompressFile(std::span<const uint8_t>(data), out.string(), &cb, "", &bounds)
                                   : Zip::DecompressFile(c.zip.string(), out.string(), &cb, "", &bounds);
      EXPECT_TRUE(cb.Failed());
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().text.find(c.cause), std::string::npos) << result.error().text;
      EXPECT_TRUE(result.error().Is(ErrorCategory::Archive, ArchiveCode::TooLarge)) << result.error().ToString();
      uintmax_t left = 0;
      for (const auto& f : fs::recursive_directory_iterator(out)) left += f.is_regular_file() ? f.file_size() : 0;
      EXPECT_LE(left, 1000u);  // the entry that broke the bound left nothing behind
      EXPECT_FALSE(fs::exists(out / "bomb.bin"));
    }
  }
}

TEST_F(ZipTest, UnpackDifferentArchivesAtOnce) {
  WriteFile(tmp / "src/res/a.txt", std::string(100000, 'a'));
  WriteFile(tmp / "src/res/b/c.txt", "c");
  ASSERT_EQ(Sh(tmp / "src", "zip -q -r -P pw123456 ../t.zip res"), 0);
  const auto data = Bytes(tmp / "t.zip");
  constexpr int kThreads = 6;
  std::vector<UnzipRecorder> cbs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Zip::SetDefaultCodePage(936);  // concurrent writes of the same setting are fine
      (void)Zip::DecompressFile(std::span<const uint8_t>(data), (tmp / ('t' + std::to_string(i))).string(), &cbs[i],
                          "pw123456");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(cbs[i].Succeeded());
    EXPECT_EQ(ReadFile(tmp / ('t' + std::to_string(i)) / "res/b/c.txt"), "c");
  }
}

}  // namespace
}  // namespace Framework::Inner
