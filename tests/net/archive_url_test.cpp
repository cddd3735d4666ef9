#include "ferry/net/archive_url.h"

#include <gtest/gtest.h>

namespace Framework::Inner {
namespace {

// Tests that a name reaches the address byte for byte: what a path cannot carry is encoded, "%"
// too, so text that looks encoded already stays the name it is.
TEST(ArchiveUrlTest, EncodesWhatAPathCannotCarry) {
  struct Case {
    const char* name;
    const char* address;
  } cases[] = {
      {"Config_1.zip", "https://cdn.example.com/r/Config_1.zip"},
      {"with space_1.zip", "https://cdn.example.com/r/with%20space_1.zip"},
      {"hash#1.zip", "https://cdn.example.com/r/hash%231.zip"},
      {"per%cent.zip", "https://cdn.example.com/r/per%25cent.zip"},
      {"what?.zip", "https://cdn.example.com/r/what%3F.zip"},
      {"a+b.zip", "https://cdn.example.com/r/a%2Bb.zip"},
      {"资源.zip", "https://cdn.example.com/r/%E8%B5%84%E6%BA%90.zip"},
      {"pre%20encoded.zip", "https://cdn.example.com/r/pre%2520encoded.zip"},
      {"v2/Maps~1.zip", "https://cdn.example.com/r/v2/Maps~1.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArchiveUrl("https://cdn.example.com/r/{0}", c.name), c.address) << c.name;
  }
  EXPECT_EQ(ArchiveUrl("http://h/{0}?v={0}", "a b"), "http://h/a%20b?v=a%20b");
}

}  // namespace
}  // namespace Framework::Inner
