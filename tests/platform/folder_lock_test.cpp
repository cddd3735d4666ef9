#include "ferry/platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace ferry::platform {
namespace {

using Attempt = FolderLock::Attempt;

// Tests that two holders of one lock file exclude each other, also within one process, and that
// letting go (or destroying the holder) hands the lock to the next taker at once.
TEST(FolderLock, OneHolderAtATime) {
  test::TempDir dir;
  const std::string file = (dir / "Update.lock").string();
  FolderLock first(file), second(file);
  EXPECT_EQ(first.TryTake(), Attempt::Taken);
  EXPECT_EQ(first.TryTake(), Attempt::Taken);  // already its own
  EXPECT_EQ(second.TryTake(), Attempt::HeldElsewhere);
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_EQ(second.TryTake(), Attempt::Taken);
  {
    FolderLock third(file);
    second.Release();
    EXPECT_EQ(third.TryTake(), Attempt::Taken);
  }
  EXPECT_EQ(first.TryTake(), Attempt::Taken);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// Tests that a lock file that cannot be a plain file of the folder (a link, a missing folder) is
// a failure with its reason, never a lock taken through it.
TEST(FolderLock, ALinkOrAMissingFolderIsAFailure) {
  test::TempDir dir;
  test::WriteFile(dir / "outside.txt", "keep");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "link.lock");
  for (const std::string& file : {(dir / "link.lock").string(), (dir / "no-such-folder/Update.lock").string()}) {
    SCOPED_TRACE(file);
    FolderLock lock(file);
    std::string why;
    EXPECT_EQ(lock.TryTake(&why), Attempt::Failed);
    EXPECT_NE(why.find(file), std::string::npos) << why;
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(test::ReadFile(dir / "outside.txt"), "keep");
}

}  // namespace
}  // namespace ferry::platform
