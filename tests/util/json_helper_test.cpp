/*
 * Checks JsonHelper on nested records, on library containers and on malformed or mismatched input.
 */
#include "ferry/util/json_helper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample {
struct Item {
  std::string name;
  int64_t count = 0;
  bool operator==(const Item&) const = default;
};
FERRY_JSON_RECORD(Item, name, count)
struct Bag {
  // The nonzero default lets the absent-key case tell a kept default from a zeroed field.
  int32_t level = 1;
  std::vector<Item> items;
  bool operator==(const Bag&) const = default;
};
FERRY_JSON_RECORD(Bag, level, items)
}  // namespace sample

namespace Framework::Inner {
namespace {

TEST(JsonHelperTest, RecordsAndLibraryTypesRoundTripCompact) {
  // 5000000000 does not fit in 32 bits, so narrowing count in either direction would break the
  // round trip.
  sample::Bag bag{3, {{"金币", 5'000'000'000LL}, {"gem", 2}}};
  const std::string text = JsonHelper::ToJson(bag);
  EXPECT_EQ(text, R"({"level":3,"items":[{"name":"金币","count":5000000000},{"name":"gem","count":2}]})");
  EXPECT_EQ(JsonHelper::FromJson<sample::Bag>(text), bag);

  std::map<std::string, std::vector<int>> m{{"a", {1, 2}}};
  EXPECT_EQ(JsonHelper::ToJson(m), R"({"a":[1,2]})");
  EXPECT_EQ((JsonHelper::FromJson<std::map<std::string, std::vector<int>>>(R"({ "a" : [1, 2] })")), m);
}

TEST(JsonHelperTest, ReaderErrorsReachTheCaller) {
  EXPECT_THROW(JsonHelper::FromJson<sample::Bag>(R"({"level":)"), nlohmann::json::parse_error);
  // Well-formed JSON of the wrong type gets past the parser and fails in conversion.
  EXPECT_THROW(JsonHelper::FromJson<sample::Bag>(R"({"level":"high"})"), nlohmann::json::type_error);
  EXPECT_THROW(JsonHelper::FromJson<sample::Bag>("[]"), nlohmann::json::type_error);
  // The unknown key is ignored and absent ones keep their defaults: level 1, no items.
  EXPECT_EQ(JsonHelper::FromJson<sample::Bag>(R"({"extra":1})"), sample::Bag{});
}

}  // namespace
}  // namespace Framework::Inner
