/*
 * Exercises WriteFileAtomically and RemoveAtomicWriteLeftovers on real folders. Each test works in
 * temporary folders of its own, then checks the target's content and which names remain beside it.
 * Together they pin down that a write replaces the whole file or leaves the old state, and that
 * the clean-up takes only one target's temporaries.
 */
#include "ferry/platform/atomic_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ferry::platform {
namespace {

size_t CountEntries(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, WritesAndReplacesWithoutLeavingTemporaries) {
  for (Durability durability : {Durability::Flushed, Durability::RenameOnly}) {
    SCOPED_TRACE(static_cast<int>(durability));
    test::TempDir dir;
    auto target = dir / "HotUpdateConfig.json";
    EXPECT_TRUE(WriteFileAtomically(target, "first", durability).ok());
    EXPECT_EQ(test::ReadFile(target), "first");
    EXPECT_TRUE(WriteFileAtomically(target, std::string(200000, 'x'), durability).ok());
    EXPECT_EQ(test::ReadFile(target), std::string(200000, 'x'));
    // Going from 200000 bytes to none shows that the old content is replaced, not overwritten from
    // the front.
    EXPECT_TRUE(WriteFileAtomically(target, "", durability).ok());
    EXPECT_EQ(test::ReadFile(target), "");
    // The target itself is the one entry, so no temporary stayed behind after three writes.
    EXPECT_EQ(CountEntries(dir.path()), 1u);
  }
}

TEST(AtomicFile, FailureIsAStorageErrorAndLeavesTheTargetAsItWas) {
  test::TempDir dir;
  auto written = WriteFileAtomically(dir / "no-such-folder/AllPackData.txt", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text.find("no-such-folder"), std::string::npos) << written.error().text;
  EXPECT_TRUE(written.error().Is(ErrorCategory::Storage, StorageCode::NotFound)) << written.error().ToString();

  // A folder in the target's place: the rename fails, the folder and its content stay.
  test::WriteFile(dir / "AllPackData.txt/inside", "keep");
  EXPECT_FALSE(WriteFileAtomically(dir / "AllPackData.txt", "x"));
  EXPECT_EQ(test::ReadFile(dir / "AllPackData.txt/inside"), "keep");
  // The one entry is the folder itself: the temporary has to be gone after a failed rename too.
  EXPECT_EQ(CountEntries(dir.path()), 1u);
}

TEST(AtomicFile, LeftoversOfAnInterruptedWriteAreRemovedAndNothingElse) {
  test::TempDir dir;
  test::WriteFile(dir / "prefs.json", "{}");
  test::WriteFile(dir / "prefs.json.tmp-abc123", "half");
  // Four characters follow ".tmp-" here and six in the leftover above; the length tells them
  // apart.
  test::WriteFile(dir / "prefs.json.tmp-keep", "not ours: wrong length");
  test::WriteFile(dir / "other.json.tmp-abc123", "another target's");
  RemoveAtomicWriteLeftovers(dir / "prefs.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "prefs.json.tmp-abc123"));
  EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json.tmp-keep"));
  EXPECT_TRUE(std::filesystem::exists(dir / "other.json.tmp-abc123"));
}

}  // namespace
}  // namespace ferry::platform
