/*
 * Checks how a zip's directory is read from bytes and how runs of entries are cut out as archives
 * of their own. Both tests write a small tree, walk a table of shell commands that make archives
 * from it, and compare the results with what zipinfo, unzip and diff say about the same files. The
 * rows must run in order, since later commands read a.zip from the first row. The tools zip,
 * unzip, zipinfo and bsdtar have to be installed.
 */
#include "ferry/net/zip_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ferry/net/zip.h"
#include "ferry/net/zip_callback.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace Framework::Inner {
namespace {

namespace fs = std::filesystem;
using ferry::test::ReadFile;
using ferry::test::ShellOutput;
using ferry::test::TempDir;
using ferry::test::WriteFile;


// (unpacked, stored) sizes of every entry, as zipinfo lists them.
std::vector<std::pair<uint64_t, uint64_t>> ListedSizes(const fs::path& dir, const std::string& archive) {
  std::vector<std::pair<uint64_t, uint64_t>> sizes;
  std::istringstream lines(ShellOutput(dir, "zipinfo -l " + archive));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string perms, version, os, type;
    uint64_t size = 0, stored = 0;
    // Entry lines start with the permissions, '-' for a file and 'd' for a folder; zipinfo's
    // heading and totals are skipped. With -l the sixth column is the compressed size.
    if (line.empty() || (line[0] != '-' && line[0] != 'd')) continue;
    if (f >> perms >> version >> os >> size >> type >> stored) sizes.emplace_back(size, stored);
  }
  // Sorted because zipinfo follows the directory's own order while ReadZipDirectory is expected to
  // order by place; the comparison is about sizes, not order.
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Compress refuses to work without a callback, so this one lets each entry in and records nothing.
struct NoCallback : IZipCallback {
  bool PreZip(const ZipEntry&) override { return true; }
  void PostZip(const ZipEntry&) override {}
  void FinishAllZip(bool) override {}
};

// Tests that the directory of archives made by other tools and by ours is read with each entry's
// sizes, in the order of the entries' places, and that a damaged one or a zip64 one is not.
TEST(ZipDirectoryTest, ReadsTheDirectoryOfArchivesFromSeveralToolsAndNothingElse) {
  TempDir tmp;
  fs::create_directories(tmp / "tree/sub");
  WriteFile(tmp / "tree/a.txt", std::string(30000, 'a'));
  std::string noise;
  for (int i = 0; i < 20000; ++i) noise += static_cast<char>((i * 7919 + i / 13) & 0xff);
  WriteFile(tmp / "tree/sub/b.bin", noise);
  WriteFile(tmp / "tree/sub/c.txt", "");
  NoCallback cb;
  Zip::Compress({(tmp / "tree").string()}, (tmp / "ours.zip").string(), &cb, "pw123456");

  struct Case {
    const char* name;
    const char* make;  // empty: the archive is made already
    const char* archive;
    bool read;
  } cases[] = {
      {"Info-ZIP", "zip -q -r a.zip tree", "a.zip", true},
      {"Info-ZIP, password and comment", "zip -q -r -P pw123456 b.zip tree && echo note | zip -q -z b.zip", "b.zip", true},
      {"ours (libarchive, password)", "", "ours.zip", true},
      {"zip64", "zip -q -r -fz z.zip tree", "z.zip", false},
      {"cut short", "head -c -30 a.zip > short.zip", "short.zip", false},
      {"not an archive", "head -c 5000 tree/sub/b.bin > no.zip", "no.zip", false},
  };
  // short.zip loses the last 30 bytes of a.zip, more than the 22-byte end record of an archive
  // without a comment, so nothing is left that points to the directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.make) ShellOutput(tmp.path(), c.make);
    const std::string text = ReadFile(tmp / c.archive);
    ASSERT_FALSE(text.empty());
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    auto directory = ReadZipDirectory(bytes);
    ASSERT_EQ(directory.has_value(), c.read);
    if (!c.read) continue;
    const auto& entries = directory->entries;
    std::vector<std::pair<uint64_t, uint64_t>> sizes;
    uint64_t previous = 0;
    for (const auto& e : entries) {
      sizes.emplace_back(e.uncompressedSize, e.compressedSize);
      EXPECT_GE(e.localHeaderOffset, previous);
      previous = e.localHeaderOffset;
    }
    // Nothing stands in front of these archives, so the first entry starts at byte 0.
    EXPECT_EQ(entries.front().localHeaderOffset, 0u);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, ListedSizes(tmp.path(), c.archive));
  }
  EXPECT_FALSE(ReadZipDirectory({}).has_value());
}

// Tests that runs of entries cut from archives of several tools are archives of their own that
// Info-ZIP unpacks without a warning, together giving the whole; and that archives whose entries
// are not where their directory says are not cut.
TEST(ZipDirectoryTest, SlicesOfEntriesThatLieApartAreArchivesOfTheirOwn) {
  TempDir tmp;
  for (int i = 0; i < 12; ++i) {
    std::string data;
    for (int j = 0; j < 3000 + i * 500; ++j) data += static_cast<char>(i % 2 ? 'a' + j % 7 : (j * 7919 + i) & 0xff);
    WriteFile(tmp / ("tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin"), data);
  }
  NoCallback cb;
  Zip::Compress({(tmp / "tree").string()}, (tmp / "ours.zip").string(), &cb, "pw123456");
  // The stub is 17 bytes long. In t.zip each header therefore lies 17 bytes behind the place its
  // directory names, while zip -A rewrites the offsets in s.zip to match.
  ShellOutput(tmp.path(), "printf '#!/bin/sh\nexit 0\n' > stub");
  struct Case {
    const char* name;
    const char* make;
    const char* archive;
    bool apart;
  } cases[] = {
      {"Info-ZIP, password", "zip -q -r -P pw123456 a.zip tree", "a.zip", true},
      {"bsdtar, data descriptors", "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw123456 -cf b.zip tree",
       "b.zip", true},
      {"ours", "", "ours.zip", true},
      {"bytes in front, offsets mended", "cat stub a.zip > s.zip && zip -q -A s.zip", "s.zip", true},
      {"bytes in front, offsets as they were", "cat stub a.zip > t.zip", "t.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.make) ShellOutput(tmp.path(), c.make);
    const std::string text = ReadFile(tmp / c.archive);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const auto directory = ReadZipDirectory(bytes);
    // Either step may turn t.zip down: no directory read, or entries not found where it says.
    ASSERT_EQ(directory && EntriesLieApart(bytes, *directory), c.apart);
    if (!c.apart) continue;
    // An entry whose header is not where the directory says.
    std::vector<uint8_t> moved = bytes;
    // Flipping one bit of the header's first byte, 'P' to 'Q', breaks its signature in the copy;
    // bytes stays whole for the slices.
    moved[directory->entries[3].localHeaderOffset] ^= 1;
    EXPECT_FALSE(EntriesLieApart(moved, *directory));
    const size_t count = directory->entries.size();
    ASSERT_GE(count, 12u);
    fs::remove_all(tmp / "out");
    // Half-open runs: with 16 entries they are [0,1), [1,8) and [8,16), so a single entry is tried
    // as well.
    const size_t bounds[] = {0, 1, count / 2, count};
    size_t listed = 0;
    for (size_t i = 0; i + 1 < std::size(bounds); ++i) {
      const std::string tail = SliceDirectory(bytes, *directory, bounds[i], bounds[i + 1]);
      ASSERT_FALSE(tail.empty());
      // A slice is the entries' bytes as they stand in the archive, followed by the tail, a new
      // directory for just those entries.
      const ZipSliceBytes at = SliceBytes(*directory, bounds[i], bounds[i + 1]);
      WriteFile(tmp / "slice.zip", text.substr(at.begin, at.end - at.begin) + tail);
      EXPECT_EQ(ShellOutput(tmp.path(), "unzip -q -P pw123456 slice.zip -d out >/dev/null 2>&1; echo $?"), "0\n");
      listed += std::stoul(ShellOutput(tmp.path(), "unzip -Z1 slice.zip | wc -l"));
    }
    // The slices' names add up to the whole, so no entry was dropped or put into two slices.
    EXPECT_EQ(listed, count);
    EXPECT_EQ(ShellOutput(tmp.path(), "diff -r tree out/tree >/dev/null 2>&1; echo $?"), "0\n");
  }
}

}  // namespace
}  // namespace Framework::Inner
