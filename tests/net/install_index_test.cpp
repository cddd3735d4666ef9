/*
 * Checks an index that keeps stamps and a digest for each installed file, so that an unchanged
 * file can be trusted without hashing it again. The tests fill an index from real files or made-up
 * stamps, write or encode it, and ask it, or the copy read back, which files it trusts. Order
 * matters: files are stamped first and the index is written afterwards, because a stamp counts
 * only if it is strictly older than the index's own time. The helpers therefore wait for the file
 * system's clock to move on between the steps.
 */
#include "ferry/net/install_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ferry/net/md5.h"
#include "tests/support/temp_dir.h"

namespace Framework::Inner {
namespace {

namespace fs = std::filesystem;
using ferry::test::ReadFile;
using ferry::test::TempDir;
using ferry::test::WriteFile;

// Two different well-formed digests, 32 lower-case hex digits each, which is the only form Set
// accepts.
const std::string kMd5A = "0cc175b9c0f1b6a831c399e269772661";
const std::string kMd5B = "92eb5ffee6ae2fec3ad71c777531578f";

// Returns the digest as 16 raw bytes, not as hex text. Reseal depends on that length: it cuts 16
// bytes off the end and appends this.
std::string Md5Hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

// Re-seals edited bytes with a correct checksum, so that only the edit is what is wrong.
std::string Reseal(std::string bytes) {
  // Drops the old checksum, so the input must be at least 16 bytes long; a shorter one would make
  // the size wrap around.
  bytes.resize(bytes.size() - 16);
  return bytes + Md5Hex(bytes);
}

// Waits until the file system's clock has moved past the file's change time, so that an index
// written next is strictly later than the file's stamps (coarse clocks tick every few ms).
void WaitForClockPast(const fs::path& file) {
  auto stamp = StampOf(file);
  ASSERT_TRUE(stamp);
  fs::path probe = file.string() + ".probe";
  for (int i = 0; i < 10'000'000; ++i) {
    // Writing the probe again gives it a new modification time, which serves as a reading of the
    // file system's own clock; the system clock may run ahead of it.
    WriteFile(probe, "");
    auto now = StampOf(probe);
    // Compared with the change time, which moves on writes and on metadata changes alike and
    // cannot be set back like the modification time.
    if (now && now->mtimeNs > stamp->ctimeNs) break;
  }
  fs::remove(probe);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a file without a
// stamp is reported and left out of the index.
InstallIndex IndexOf(const fs::path& folder, const std::vector<std::string>& names) {
  InstallIndex index("Maps", "7");
  for (const auto& name : names) {
    auto stamp = StampOf(folder / name);
    EXPECT_TRUE(stamp) << name;
    if (stamp) {
      EXPECT_TRUE(index.Set(name, *stamp, MD5::GetMD5HashFromFile((folder / name).string())));
    }
  }
  return index;
}

TEST(InstallIndexTest, WrittenAndReadBackHoldsEveryRecordAndTrustsUnchangedFiles) {
  TempDir dir;
  fs::create_directories(dir / "Maps/sub");
  std::vector<std::string> names = {"a.txt", "sub/地图.bin", "empty"};
  WriteFile(dir / "Maps/a.txt", "a");
  WriteFile(dir / "Maps/sub/地图.bin", std::string(70000, 'x'));
  WriteFile(dir / "Maps/empty", "");
  // This file was written last, so once the clock is past it, it is past the other two as well.
  WaitForClockPast(dir / "Maps/empty");
  InstallIndex index = IndexOf(dir / "Maps", names);
  // WriteTo returns an error text, which is empty on success.
  ASSERT_EQ(index.WriteTo(dir / "Maps.index"), "");
  EXPECT_GT(index.IndexTimeNs(), 0);
  // Nothing but the folder and the index may remain, so a temporary file left behind by the write
  // would fail here.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path().filename() == "Maps" || entry.path().filename() == "Maps.index") << entry.path();
  }

  auto read = InstallIndex::ReadFrom(dir / "Maps.index");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->AssetName(), "Maps");
  EXPECT_EQ(read->AssetVer(), "7");
  // The time has to survive the round trip exactly, since trust in every record is measured
  // against it.
  EXPECT_EQ(read->IndexTimeNs(), index.IndexTimeNs());
  ASSERT_EQ(read->size(), names.size());
  for (const auto& name : names) {
    auto record = read->Find(name);
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->stamp, *StampOf(dir / "Maps" / name)) << name;
    std::string md5 = MD5::GetMD5HashFromFile((dir / "Maps" / name).string());
    EXPECT_TRUE(read->Trusts(name, *StampOf(dir / "Maps" / name), md5)) << name;
    // Matching stamps are not enough: the digest asked for must also be the recorded one.
    EXPECT_FALSE(read->Trusts(name, *StampOf(dir / "Maps" / name), kMd5B)) << name << ": another version's digest";
  }
  EXPECT_FALSE(read->Find("missing"));
}

// What a player, a cleaner app or a crash can do to an installed file after its record.
TEST(InstallIndexTest, AFileChangedSinceItsRecordIsNotTrusted) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  // Puts the access and modification times back after a change. The change time cannot be set this
  // way and moves to the present, so it still gives the change away.
  auto restoreTimes = [](const fs::path& p, const struct stat& before) {
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  const std::vector<Case> cases = {
      {"appended", [](const fs::path& p) { WriteFile(p, "hello!"); }},
      {"same size other bytes", [](const fs::path& p) {
         // Opened without truncation, so that writing one byte turns "hello" into "Jello" and the
         // size stays 5.
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "J", 1, 0), 1);
         ::close(fd);
       }},
      {"same size other bytes, old time restored", [&](const fs::path& p) {
         struct stat before{};
         ::stat(p.c_str(), &before);
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "J", 1, 0), 1);
         ::close(fd);
         restoreTimes(p, before);
       }},
      {"replaced by another file, old time restored", [&](const fs::path& p) {
         struct stat before{};
         ::stat(p.c_str(), &before);
         WriteFile(p.string() + ".new", "jello");
         // The rename puts a different file under the old name, with the same size and, after the
         // next step, the same modification time.
         fs::rename(p.string() + ".new", p);
         restoreTimes(p, before);
       }},
      {"deleted", [](const fs::path& p) { fs::remove(p); }},
      {"replaced by a folder", [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
      {"replaced by a link to a copy", [](const fs::path& p) {
         // The copy holds the same bytes, so a comparison of contents alone would not notice the
         // link.
         WriteFile(p.string() + ".copy", "hello");
         fs::remove(p);
         fs::create_symlink(p.string() + ".copy", p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "Maps");
    WriteFile(dir / "Maps/f", "hello");
    WaitForClockPast(dir / "Maps/f");
    InstallIndex index = IndexOf(dir / "Maps", {"f"});
    ASSERT_EQ(index.WriteTo(dir / "Maps.index"), "");
    std::string md5 = MD5::GetMD5HashFromFile((dir / "Maps/f").string());
    // Shows that the file is trusted before the change, so that the refusal below can only come
    // from the change.
    ASSERT_TRUE(index.Trusts("f", *StampOf(dir / "Maps/f"), md5));

    WaitForClockPast(dir / "Maps.index");
    c.change(dir / "Maps/f");
    auto now = StampOf(dir / "Maps/f");
    // Passes in two ways: the path no longer yields a stamp, or it yields one that the index
    // refuses.
    EXPECT_FALSE(now && index.Trusts("f", *now, md5));
  }
}

// A file changed in the same clock tick as its record has the stamps the record saw: only a
// modification time strictly before the index's own time vouches for the bytes.
TEST(InstallIndexTest, AFileStampedInTheIndexsOwnTickIsHashed) {
  TempDir dir;
  InstallIndex index("Maps", "1");
  // Written while still empty, just to obtain an index time around which the stamps below are
  // placed.
  ASSERT_EQ(index.WriteTo(dir / "Maps.index"), "");
  int64_t t = index.IndexTimeNs();
  struct Case {
    int64_t mtime, ctime;
    // Both times must be earlier than t: t - 1 for both is trusted, while t in either one is
    // enough to refuse.
    bool trusted;
  } cases[] = {{t - 1, t - 1, true}, {t, t - 1, false}, {t - 1, t, false}, {t + 5, t + 5, false}};
  for (const auto& c : cases) {
    FileStamp stamp{1, c.mtime, c.ctime, 42, 7};
    // Replaces the record of the case before and leaves the index time as it was.
    ASSERT_TRUE(index.Set("a", stamp, kMd5A));
    EXPECT_EQ(index.Trusts("a", stamp, kMd5A), c.trusted) << c.mtime - t << " " << c.ctime - t;
  }
}

TEST(InstallIndexTest, ADamagedOrForeignIndexReadsAsNone) {
  InstallIndex index("Maps", "3");
  ASSERT_TRUE(index.Set("a", {1, 10, 10, 1, 1}, kMd5A));
  ASSERT_TRUE(index.Set("b/c", {2, 20, 20, 2, 1}, kMd5B));
  const std::string good = index.Encode();
  ASSERT_TRUE(InstallIndex::Decode(good));

  // Toggles one bit, so the byte is sure to differ. The checksum is not renewed, so it no longer
  // matches.
  auto flip = [&](size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x20);
    return s;
  };
  auto withVersion = [&](char v) {
    std::string s = good;
    // The version follows the eight characters of the magic. Resealing makes the checksum right
    // again, so the refusal has to come from the version check.
    s[8] = v;
    return Reseal(s);
  };
  auto withCount = [&](char n) {
    std::string s = good;
    // The good index holds two records; 100 promises more than there are bytes for, and 1 leaves
    // bytes over.
    s[12] = n;
    return Reseal(s);
  };
  // Offsets taken from the end first step over the 16 checksum bytes. In the last case the 16 zero
  // bytes are filler for Reseal to cut off, so that "zz" stays in the sealed part.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"magic only", "FRYINDEX"},
      {"cut in the header", good.substr(0, 20)},
      {"cut in a record", good.substr(0, good.size() - 30)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"a byte of a name changed", flip(good.size() - 16 - 60)},
      {"a stamp changed", flip(good.size() - 16 - 20)},
      {"the checksum changed", flip(good.size() - 1)},
      {"another magic", "X" + good.substr(1)},
      {"a later version", withVersion(2)},
      {"more records than bytes", withCount(100)},
      {"fewer records than bytes", withCount(1)},
      {"bytes after the records", Reseal(good.substr(0, good.size() - 16) + "zz" + std::string(16, '\0'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(InstallIndex::Decode(c.bytes)) << c.name;

  TempDir dir;
  EXPECT_FALSE(InstallIndex::ReadFrom(dir / "none"));
  WriteFile(dir / "target", good);
  fs::create_symlink(dir / "target", dir / "link");
  // The target itself reads well, so the refusal of the link is due to the link and not to the
  // bytes.
  EXPECT_TRUE(InstallIndex::ReadFrom(dir / "target"));
  EXPECT_FALSE(InstallIndex::ReadFrom(dir / "link")) << "a link planted in the data folder is not followed";
}

TEST(InstallIndexTest, RecordsCanBeReplacedAndRemoved) {
  InstallIndex index("Maps", "3");
  FileStamp one{1, 10, 10, 1, 1}, two{2, 20, 20, 2, 1};
  ASSERT_TRUE(index.Set("a", one, kMd5A));
  ASSERT_TRUE(index.Set("a", two, kMd5B));
  ASSERT_TRUE(index.Set("b", one, kMd5A));
  index.Remove("b");
  EXPECT_FALSE(index.Set("c", one, "0CC175B9C0F1B6A831C399E269772661")) << "digests are compared in lower case";
  EXPECT_FALSE(index.Set("c", one, "abc"));

  auto read = InstallIndex::Decode(index.Encode());
  ASSERT_TRUE(read);
  // Of three names one is left: "a" was set twice but counts once, "b" was removed, and both
  // attempts at "c" were refused without leaving a record.
  EXPECT_EQ(read->size(), 1u);
  ASSERT_TRUE(read->Find("a"));
  EXPECT_EQ(read->Find("a")->stamp, two);
  EXPECT_FALSE(read->Find("b"));
  EXPECT_FALSE(read->Find("c"));
}

}  // namespace
}  // namespace Framework::Inner
