#include "ferry/platform/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace demo {
// B is 2 although it comes second, so the expected "kind":2 shows that the value is written and
// not the position.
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
  // 5000000000 does not fit in 32 bits, so a narrowed size would show in the text.
  o.items.push_back({"a", 5000000000LL});
  o.kind = demo::Kind::B;
  EXPECT_EQ(ToJson(o), R"({"zeta":"z","alpha":7,"kind":2,"items":[{"name":"a","size":5000000000}]})");

  demo::Outer back;
  ASSERT_TRUE(FromJson(ToJson(o, true), back));
  EXPECT_EQ(ToJson(back), ToJson(o));

  demo::Outer partial;
  // A null leaves the member's default in place and an unknown key is skipped; neither fails the
  // read.
  ASSERT_TRUE(FromJson(R"({"alpha":3,"unknown":[1,2],"zeta":null})", partial));
  EXPECT_EQ(partial.alpha, 3);
  EXPECT_EQ(partial.zeta, "z");
}

TEST(JsonTest, WrongTypesAndBadTextFailWithoutTouchingTheTarget) {
  for (const char* bad : {R"({"alpha":"3"})", R"([1,2])", R"({"items":{}})", "{", ""}) {
    demo::Outer o;
    o.alpha = 42;
    auto read = FromJson(bad, o);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(o.alpha, 42);
    EXPECT_EQ(read.error().category, ErrorCategory::Parse);
    EXPECT_FALSE(read.error().text.empty());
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

// Tests that nesting is bounded wherever it happens (objects, arrays, mixed), so that no text
// read from outside can make a later dump recurse without end, and that the bound is exact.
// Tests that ParseJson reads every text as the plain parser does: values in place however they
// nest, a key given twice keeping its last value, strings whole (a long one too), bad text refused.
TEST(JsonTest, ParsingGivesThePlainParsersValue) {
  const std::string longText(3 * 1024 * 1024, 'q');
  std::string withLongText = "{\"content\":\"";
  withLongText.append(longText).append("\",\"after\":[\"").append(longText, 0, 20).append("\"]}");
  for (const std::string& text : std::vector<std::string>{
           "1", "-2", "18446744073709551615", "2.5e3", "true", "null", "\"a\\u00e9\\n\"", "[]", "{}",
           R"([1,[2,[3,{}]],{"a":[{"b":null},[]]},"x"])", R"({"k":1,"k":[2],"o":{"p":{"q":[true,false]}}})",
           R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":5},{"a":6},{"a":7},{"a":8},{"a":9}])",
           withLongText}) {
    SCOPED_TRACE(text.substr(0, 60));
    auto j = ParseJson(text);
    ASSERT_TRUE(j) << j.error().text;
    EXPECT_EQ(*j, Json::parse(text));
  }
  for (const char* bad : {"", "[1,", "{\"a\" 1}", "[1]x", "\"\\x\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseJson(bad));
  }
}

TEST(JsonTest, NestingDeeperThanTheBoundFails) {
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(kMaxJsonDepth, "[", "]"), true},
      {nested(kMaxJsonDepth, "{\"a\":", "}"), true},
      {nested(kMaxJsonDepth + 1, "[", "]"), false},
      {nested(kMaxJsonDepth + 1, "{\"a\":", "}"), false},
      {nested(kMaxJsonDepth / 2, "[{\"a\":", "}]") , true},
      {nested(kMaxJsonDepth / 2 + 1, "[{\"a\":", "}]"), false},
      {"{\"Answer\":[{\"data\":" + nested(1000000, "[", "]") + "}]}", false},
      {nested(1000000, "[", ""), false},  // never closed: the bound comes first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)");
    auto j = ParseJson(c.text);
    EXPECT_EQ(j.ok(), c.ok);
    if (j) {
      EXPECT_EQ(DumpJson(*j), c.text);
    } else {
      EXPECT_EQ(j.error().text, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
  }
  // Records read through the same bound.
  demo::Outer o;
  auto read = FromJson("{\"items\":" + nested(kMaxJsonDepth + 1, "[", "]") + "}", o);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "nested deeper than 64 levels");
}


// A sink that takes the lists named "take" and records what it was handed.
class TakingSink : public JsonListSink {
 public:
  std::vector<std::string> handed;  // path, then " = " and the element

  bool Streams(std::span<const JsonStep> list) override { return !list.empty() && list.back().key == "take"; }
  void Element(std::span<const JsonStep> element, Json&& value) override {
    std::string path;
    for (const JsonStep& s : element) {
      if (s.element) {
        path.append("[").append(std::to_string(s.index)).append("]");
      } else {
        path.append(".").append(s.key);
      }
    }
    handed.push_back(path + " = " + value.dump());
  }
};

// Tests that a sink's lists are handed over element by element with their paths, and that the
// rest of the value, the errors and the depth bound are those of the plain parse.
TEST(JsonTest, ASinkTakesItsListsElementByElement) {
  TakingSink sink;
  auto j = ParseJson(R"({"a":[{"take":[1,{"x":[2,3]},[4]]},{"b":1,"take":"no"}],"take":[[]],"keep":[5]})", sink);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), R"({"a":[{"take":[]},{"b":1,"take":"no"}],"take":[],"keep":[5]})");
  EXPECT_EQ(sink.handed, (std::vector<std::string>{".a[0].take[0] = 1", R"(.a[0].take[1] = {"x":[2,3]})",
                                                   ".a[0].take[2] = [4]", ".take[0] = []"}));

  for (const std::string& text : std::vector<std::string>{R"({"take":[1,)", R"({"take":[1]} x)", "[" + std::string(kMaxJsonDepth, '[') + "]",
                                 R"({"take":[)" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "]}"}) {
    TakingSink again;
    auto plain = ParseJson(text);
    auto taken = ParseJson(text, again);
    ASSERT_FALSE(plain);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), plain.error()) << text;
  }
}

// Tests that the writer gives DumpJson's text for the same values, escapes and bad UTF-8 included.
TEST(JsonTest, TheWriterWritesWhatDumpWrites) {
  for (bool indented : {false, true}) {
    JsonWriter w(indented);
    w.BeginObject();
    w.Key("empty list");
    w.BeginArray();
    w.EndArray();
    w.Key("empty object");
    w.BeginObject();
    w.EndObject();
    w.Key("list");
    w.BeginArray();
    for (const char* s : {"plain", "quote \" back\\slash", "tab\t nl\n bell\x07 del\x7f", "bad \xff\xfe utf-8", "中文"})
      w.String(s);
    w.Integer(-9223372036854775807LL - 1);
    w.BeginObject();
    w.Key("\x01key");
    w.Integer(0);
    w.EndObject();
    w.EndArray();
    w.EndObject();
    Json same = Json::object();
    same["empty list"] = Json::array();
    same["empty object"] = Json::object();
    same["list"] = Json::array({"plain", "quote \" back\\slash", "tab\t nl\n bell\x07 del\x7f", "bad \xff\xfe utf-8",
                                "中文", -9223372036854775807LL - 1, Json::object({{"\x01key", 0}})});
    const size_t counted = [&] {
      JsonWriter measure(indented, true);
      measure.BeginArray();
      measure.String("a\"b\xff");
      measure.EndArray();
      return measure.size();
    }();
    EXPECT_EQ(counted, DumpJson(Json::array({"a\"b\xff"}), indented).size());
    EXPECT_EQ(w.Take(), DumpJson(same, indented));
  }
}

// Tests that a text written inside another's string (an event carrying an indented copy) is the
// text DumpJson gives for that string holding the inner writer's text, to the byte and in length.
TEST(JsonTest, AWriterInsideAStringWritesWhatDumpWritesOfItsText) {
  const std::vector<std::string> texts = {"plain",         "quote \" back\\slash", "tab\t nl\n cr\r bell\x07 del\x7f",
                                          "bad \xff\xfe utf-8", "中文 \xe4\xb8",     "\x01\x1f\b\f"};
  auto inner = [&](JsonWriter& w) {
    w.BeginObject();
    w.Key("list");
    w.BeginArray();
    for (const auto& t : texts) w.String(t);
    w.Integer(-5);
    w.EndArray();
    w.Key("\x02\"key");
    w.BeginObject();
    w.EndObject();
    w.EndObject();
  };
  Json innerValue = Json::object();
  innerValue["list"] = Json::array();
  for (const auto& t : texts) innerValue["list"].push_back(t);
  innerValue["list"].push_back(-5);
  innerValue["\x02\"key"] = Json::object();
  for (bool outerIndented : {false, true}) {
    for (bool innerIndented : {false, true}) {
      SCOPED_TRACE(testing::Message() << "outer indented " << outerIndented << ", inner " << innerIndented);
      auto write = [&](JsonWriter& w) {
        w.BeginObject();
        w.Key("before");
        w.Integer(1);
        w.Key("content");
        w.BeginString();
        {
          JsonWriter in(innerIndented, w);
          inner(in);
        }
        w.EndString();
        w.Key("after");
        w.String("x");
        w.EndObject();
      };
      const std::string expected =
          DumpJson(Json::object({{"before", 1}, {"content", DumpJson(innerValue, innerIndented)}, {"after", "x"}}),
                   outerIndented);
      JsonWriter measure(outerIndented, true);
      write(measure);
      JsonWriter w(outerIndented);
      write(w);
      EXPECT_EQ(measure.size(), expected.size());
      EXPECT_EQ(w.Take(), expected);
    }
  }
}

}  // namespace
}  // namespace ferry::platform
