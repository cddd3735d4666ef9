/*
 * Compares whole output strings to pin down placeholder filling, number patterns, the default form
 * of floating values and literal replacement. Format picks an argument by index, then applies an
 * optional width after a comma and an optional pattern after a colon; FormatNumber applies such a
 * pattern on its own. Most cases sit in tables whose loops print the failing input. The tests
 * share no state.
 */
#include "ferry/platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ferry::platform {
namespace {

TEST(FormatTest, PlaceholdersAndEscapedBraces) {
  // The first brace after the index closes the placeholder and the next two are an escaped brace,
  // so {0}}} gives 1234 and one }.
  EXPECT_EQ(Format("[DownloadMachine]：需要下载的文件数据长度：{0}}}", int64_t{1234}),
            "[DownloadMachine]：需要下载的文件数据长度：1234}");
  EXPECT_EQ(Format("{0}{1}...  {2}M/{3:0.00}M...{4}M/s", "下载中", "NormalAsset", 0, 12.345, 0),
            "下载中NormalAsset...  0M/12.35M...0M/s");
  EXPECT_EQ(Format("{1} {0} {1}", "a", "b"), "b a b");
  EXPECT_EQ(Format("{{{0}}}", 7), "{7}");
  EXPECT_EQ(Format("{{0}}", 7), "{0}");
  EXPECT_EQ(Format("{{SYSTEM}}"), "{SYSTEM}");
  EXPECT_EQ(Format("{0} unzip finished : {1}", "A", true), "A unzip finished : True");
  EXPECT_EQ(Format("{0}|{0:0.0}", false), "False|False");
  EXPECT_EQ(Format("{0:0.00}", "text"), "text");
  // A positive width pads on the left, a negative one on the right. Width counts characters, not
  // bytes: 中 is three bytes in UTF-8 but still gets two spaces to reach 3.
  EXPECT_EQ(Format("[{0,5}][{1,-4}][{2,3}]", 42, "ab", "中"), "[   42][ab  ][  中]");
  std::vector<FormatArg> list{FormatArg("x"), FormatArg(uint64_t{18446744073709551615ULL})};
  EXPECT_EQ(Format("{0}={1}", list), "x=18446744073709551615");
  EXPECT_EQ(Format("{0}", std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// Only index 0 has an argument here, so higher indexes, bad widths and unclosed braces are copied
// through. The 20-digit index does not fit 64 bits and must not wrap round to a valid one. In }}}
// the first pair becomes one brace and the third stays.
TEST(FormatTest, WhatCannotBeFilledStaysAsWritten) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{1} and {5:0.00} and {2,3}", "{1} and {5:0.00} and {2,3}"},
      {"{0} { lone } brace", "v { lone } brace"},
      {"{0", "{0"},
      {"}", "}"},
      {"{", "{"},
      {"{x}{}{-1}", "{x}{}{-1}"},
      {"{0:0.0", "{0:0.0"},
      {"{0,}{0,x}", "{0,}{0,x}"},
      {"{99999999999999999999}", "{99999999999999999999}"},
      {"}}}", "}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.text, "v"), c.expected) << c.text;
}

// Rounding works on the decimal digits, not the binary value: 2.675 is stored slightly below
// 2.675, yet gives 2.68. A negative value that rounds to zero loses its sign, and # drops a digit
// that 0 would print, so 0.5 gives .5.
TEST(FormatTest, NumberPatternsRoundHalfAwayFromZero) {
  const struct {
    double value;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {7.45, "00.0", "07.5"},        {7.44, "00.0", "07.4"},         {123.04, "00.0", "123.0"},
      {0.05, "00.0", "00.1"},        {0, "00.0", "00.0"},            {99.95, "00.0", "100.0"},
      {2.675, "0.00", "2.68"},       {1.005, "0.00", "1.01"},        {-1.25, "0.0", "-1.3"},
      {-0.04, "0.0", "0.0"},         {0.5, "#.##", ".5"},            {1, "#.##", "1"},
      {1.5, "0.0#", "1.5"},          {1.256, "0.0#", "1.26"},        {1234567.891, "#,##0.00", "1,234,567.89"},
      {1e20, "0.0", "100000000000000000000.0"}, {1.5, "0.0 M", "1.5 M"}, {0.123456, "0.000", "0.123"}, {5, "ok", "ok"},
      {3.14159, "F2", "3.14"},       {1234.5, "N0", "1,235"},        {2.5, "F", "2.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value, c.pattern), c.expected) << c.value << " " << c.pattern;

  EXPECT_EQ(FormatNumber(int64_t{5}, "0.00"), "5.00");
  EXPECT_EQ(FormatNumber(int64_t{5'000'000'000}, "#,##0"), "5,000,000,000");
  // D pads with zeros to a count of digits that leaves out the sign, so -5 with D3 is -005.
  EXPECT_EQ(FormatNumber(int64_t{42}, "D5"), "00042");
  EXPECT_EQ(FormatNumber(int64_t{-5}, "D3"), "-005");
  EXPECT_EQ(Format("{0:0.0}", 0.35f), "0.4");  // floats keep 7 digits before rounding
}

// The exponent form starts at 1E+15 for large doubles and below 0.0001 for small ones, with at
// least two exponent digits.
TEST(FormatTest, DefaultFormOfFloatingValuesIsShortest) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.1, "0.1"},        {1.0, "1"},          {-2.5, "-2.5"},        {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1E+15"},     {123456789012345.0, "123456789012345"},  {0.0001, "0.0001"},
      {0.00001, "1E-05"},  {-1.5e-7, "-1.5E-07"}, {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format("{0}", c.value), c.expected) << c.expected;
  // Floats keep their own shortest digits, and eight digits before the point already switch to the
  // exponent form.
  EXPECT_EQ(Format("{0} {1}", 0.1f, 12345678.0f), "0.1 1.2345678E+07");
}

// Tests that every occurrence is replaced once, left to right, without searching the replacement
// again (a host replaced by an address that contains it), and that an empty pattern is left alone.
TEST(FormatTest, ReplaceAllReplacesEachOccurrenceOnce) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"https://cdn/{0}/{0}.zip", "{0}", "pkg", "https://cdn/pkg/pkg.zip"},
      {"http://h:1/h", "h", "hh", "hhttp://hh:1/hh"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "abc", "", ""},
      {"", "a", "b", ""},
      {"no match", "zz", "y", "no match"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
  EXPECT_STREQ(BoolText(true), "True");
  EXPECT_STREQ(BoolText(false), "False");
  EXPECT_EQ(Format("{0}/{1}", true, false), "True/False");
}

}  // namespace
}  // namespace ferry::platform
