// The progress screen's download line: its figures, and how often it is rebuilt.

#include "ferry/launch/download_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ferry::test {
namespace {

using Framework::Inner::DownloadLine;

constexpr uint64_t kMb = 1024 * 1024;

TEST(DownloadLineTest, TextsShowMegabytesAndTheSpeedOverHalfASecond) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {DownloadLine::FirstText("下载中", "Config", 12 * kMb + kMb / 4), "下载中Config...  0M/12.25M...0M/s"},
      {DownloadLine::Text("下载中", "Config", kMb / 2, 3 * kMb, kMb / 4), "下载中Config...  0.50M/3.00M...0.50M/s"},
      {DownloadLine::Text("T581", "2/7", 5 * kMb, 20 * kMb, 0), "T5812/7...  5.00M/20.00M...0.00M/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(DownloadLineTest, TheLineIsDueEveryHalfSecondAndTheFillOnlyWithATotal) {
  DownloadLine line(kMb);
  EXPECT_EQ(line.Frame(0.3f, 2 * kMb), std::nullopt);
  EXPECT_EQ(line.Frame(0.3f, 2 * kMb), kMb);  // what came since the line began
  EXPECT_EQ(line.Frame(0.3f, 3 * kMb), std::nullopt);  // 0.1 s left over, and 0.3 s more
  EXPECT_EQ(line.Frame(0.1f, 3 * kMb), kMb);
  EXPECT_EQ(DownloadLine::Fill(kMb, 4 * kMb), 0.25f);
  EXPECT_EQ(DownloadLine::Fill(5 * kMb, 4 * kMb), 1.0f);
  EXPECT_EQ(DownloadLine::Fill(kMb, 0), std::nullopt);
}

}  // namespace
}  // namespace ferry::test
