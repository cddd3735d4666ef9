#include "ferry/platform/disk_space.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ferry::platform {
namespace {

TEST(DiskSpace, ReportsWholeMegabytesForAFolderAndNothingForAMissingPath) {
  test::TempDir dir;
  auto free = FreeDiskSpaceMegabytes(dir.str());
  ASSERT_TRUE(free.has_value());
  EXPECT_GE(*free, 0);
  std::error_code ec;
  auto info = std::filesystem::space(dir.path(), ec);
  ASSERT_FALSE(ec);
  // Same file system, asked twice: the figures agree up to what others wrote in between.
  EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(info.available >> 20), 64.0);
  EXPECT_FALSE(FreeDiskSpaceMegabytes((dir / "missing/deeper").string()).has_value());
}

}  // namespace
}  // namespace ferry::platform
