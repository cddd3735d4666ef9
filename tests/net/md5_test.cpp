/*
 * Checks MD5 hashing of files against known digests in three forms: a single call, a reusable
 * hasher and a batch spread over a worker pool. The single call either throws or, in its Try form,
 * returns nothing and fills in an error text, while the hasher reports missing files as an outcome
 * of their own. The batch takes a list of files in groups, is started on a pool, and then hands
 * out its results by list index.
 */
#include "ferry/net/md5.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ferry/net/md5_batch.h"
#include "ferry/platform/worker_pool.h"
#include "tests/support/temp_dir.h"

namespace Framework::Inner {
namespace {

namespace fs = std::filesystem;
using ferry::test::TempDir;
using ferry::test::WriteFile;

TEST(MD5Test, MatchesTheRfc1321TestSuite) {
  TempDir tmp;
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    // Each text overwrites the same file, shorter ones included, so the digest must come from the
    // present contents alone.
    WriteFile(tmp / "v", text);
    EXPECT_EQ(MD5::GetMD5HashFromFile((tmp / "v").string()), digest) << text;
  }
}

TEST(MD5Test, LargeFilesSpanManyReads) {
  TempDir tmp;
  WriteFile(tmp / "big", std::string(1000000, 'a'));  // the classic "a" x 10^6 vector
  EXPECT_EQ(MD5::GetMD5HashFromFile((tmp / "big").string()), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5Test, AFileHeldOpenForWritingCanStillBeHashed) {
  TempDir tmp;
  std::ofstream writer(tmp / "open.txt", std::ios::binary);
  writer << "abc";
  // Pushes the bytes out of the stream's buffer into the file while the writer stays open; without
  // it the file could still be empty when it is hashed.
  writer.flush();
  EXPECT_EQ(MD5::GetMD5HashFromFile((tmp / "open.txt").string()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5Test, FailuresAreErrorsNamingThePath) {
  TempDir tmp;
  const std::string missing = (tmp / "missing.bin").string();
  try {
    MD5::GetMD5HashFromFile(missing);
    // Reached only if nothing was thrown, so a silent return counts as a failure too.
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
  }
  std::string error;
  // The Try form must not throw: the result is empty and the reason is in the error text.
  EXPECT_FALSE(MD5::TryGetMD5HashFromFile(tmp.str(), &error));  // a folder cannot be read
  EXPECT_NE(error.find(tmp.str()), std::string::npos);
}

TEST(MD5Test, OneHasherServesManyFilesAndTellsMissingOnesApart) {
  TempDir tmp;
  fs::create_directories(tmp / "folder");
  WriteFile(tmp / "empty", "");
  WriteFile(tmp / "abc", "abc");
  WriteFile(tmp / "big", std::string(1000000, 'a'));
  struct Case {
    const char* name;
    MD5::FileHasher::Outcome outcome;
    const char* digest;
  };
  // A digest left over from the file before must never leak into the next one.
  const Case cases[] = {
      {"big", MD5::FileHasher::Outcome::Hashed, "7707d6ae4e027c70eea2a935c2296f21"},
      {"abc", MD5::FileHasher::Outcome::Hashed, "900150983cd24fb0d6963f7d28e17f72"},
      {"missing", MD5::FileHasher::Outcome::Missing, ""},
      {"folder", MD5::FileHasher::Outcome::Missing, ""},
      {"abc/below", MD5::FileHasher::Outcome::Missing, ""},
      {"empty", MD5::FileHasher::Outcome::Hashed, "d41d8cd98f00b204e9800998ecf8427e"},
      {"big", MD5::FileHasher::Outcome::Hashed, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  // One hasher for all cases, while digest and error are new for each, so anything carried over
  // could only come from the hasher.
  MD5::FileHasher hasher;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string digest, error;
    const std::string path = (tmp / c.name).string();
    EXPECT_EQ(hasher.Hash(path, digest, &error), c.outcome);
    EXPECT_EQ(digest, c.digest);
    if (c.outcome != MD5::FileHasher::Outcome::Hashed) {
      EXPECT_NE(error.find(path), std::string::npos) << error;
    }
  }
}

// Tests that a batch hashes every file of a group up to its first bad one, whichever job takes
// which, and hands the results over in list order. (Files after a bad one may or may not be
// read, as the jobs race; none is listed here.)
TEST(MD5BatchTest, GroupsAreHashedUpToTheirFirstBadFile) {
  TempDir tmp;
  WriteFile(tmp / "abc", "abc");
  WriteFile(tmp / "a", "a");
  const std::string abc = "900150983cd24fb0d6963f7d28e17f72", a = "0cc175b9c0f1b6a831c399e269772661";
  struct Case {
    const char* name;
    std::string expected;
    size_t group;
    MD5Batch::Outcome outcome;
    // The digest actually found, which differs from the expected one for a bad file.
    std::string digest;
  };
  // Group 0 has its bad file last, group 1 consists of one, and group 2 has none. No file follows
  // a bad one in its group, so each entry has a definite result.
  const Case cases[] = {
      {"abc", abc, 0, MD5Batch::Outcome::Hashed, abc},
      {"a", abc, 0, MD5Batch::Outcome::Hashed, a},  // the group's first bad file
      {"missing", abc, 1, MD5Batch::Outcome::Missing, ""},
      {"a", a, 2, MD5Batch::Outcome::Hashed, a},
      {"abc", abc, 2, MD5Batch::Outcome::Hashed, abc},
  };
  std::vector<MD5Batch::File> files;
  // The batch gets its own list, which is moved into it below; cases stays intact for the
  // comparison.
  for (const Case& c : cases) files.push_back({(tmp / c.name).string(), c.expected, c.group});
  ferry::platform::WorkerPool pool(3);
  // As many jobs as the pool has workers, so the files may finish in a different order from the
  // list.
  auto batch = MD5Batch::Create(std::move(files), 3);
  batch->Start(pool);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Bounded only so that a lost result fails instead of hanging.
    auto r = batch->Take(i, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(r);
    // A wrong digest still counts as Hashed: for the second file the result carries the digest of
    // "a" although that of "abc" was expected.
    EXPECT_EQ(r->outcome, cases[i].outcome);
    EXPECT_EQ(r->digest, cases[i].digest);
  }
}

}  // namespace
}  // namespace Framework::Inner
