#include "platform/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace demo {
enum class Kind { A = 0, B = 2 };
struct Inner {
  std::string name;
  int64_t size = 0;
};
FERRY_JSON_RECORD(Inner, name, size)
struct Outer {
  std::string zeta = "z";
  int32_t alpha = 7;
  Kind kind = Kind::A;
  std::vector<Inner> items;
};
FERRY_JSON_RECORD(Outer, zeta, alpha, kind, items)
}  // namespace demo

namespace ferry::platform {
namespace {

TEST(JsonTest, RecordsWriteDeclaredOrderAndReadWithDefaults) {
  demo::Outer o;
  o.items.push_back({"a", 5000000000LL});
  o.kind = demo::Kind::B;
  EXPECT_EQ(ToJson(o), R"({"zeta":"z","alpha":7,"kind":2,"items":[{"name":"a","size":5000000000}]})");

  demo::Outer back;
  ASSERT_TRUE(FromJson(ToJson(o, true), back));
  EXPECT_EQ(ToJson(back), ToJson(o));

  demo::Outer partial;
  ASSERT_TRUE(FromJson(R"({"alpha":3,"unknown":[1,2],"zeta":null})", partial));
  EXPECT_EQ(partial.alpha, 3);
  EXPECT_EQ(partial.zeta, "z");
}

TEST(JsonTest, WrongTypesAndBadTextFailWithoutTouchingTheTarget) {
  for (const char* bad : {R"({"alpha":"3"})", R"([1,2])", R"({"items":{}})", "{", ""}) {
    demo::Outer o;
    o.alpha = 42;
    std::string err;
    EXPECT_FALSE(FromJson(bad, o, &err)) << bad;
    EXPECT_EQ(o.alpha, 42);
    EXPECT_FALSE(err.empty());
  }
}

TEST(JsonTest, CaseInsensitiveLookupAndInvalidUtf8) {
  auto j = ParseJson(R"({"Status":0,"answer":[1]})");
  ASSERT_TRUE(j);
  ASSERT_NE(FindKeyIgnoreCase(*j, "ANSWER"), nullptr);
  EXPECT_EQ(FindKeyIgnoreCase(*j, "missing"), nullptr);
  Json s = std::string("a\xff");
  EXPECT_NO_THROW(DumpJson(s));
}

}  // namespace
}  // namespace ferry::platform
