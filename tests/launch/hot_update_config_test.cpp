#include "ferry/launch/hot_update_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Framework::Inner {
namespace {

HotUpdateConfig Sample() {
  HotUpdateConfig c;
  c.GameVer = "1.2.3";
  c.GameVerInnerCode = 123;
  c.ShopVer = 7;
  c.VersionAccumulate = 9;
  c.HotUpdateVersion = 4;
  c.WxTextureCDN = "https://cdn.example/tex";
  c.uploadFileType = 2;
  AssetHotUpdateData& a = c.AddNewAssetHotUpdateData("NormalAsset");
  a.AssetSize = 5'000'000'000LL;  // beyond 2^31
  a.AssetVer = "010";
  a.FolderName = "normal_v10";
  a.DownloadUrl = "https://main.example/{0}.zip";
  a.DownloadUrl_Backup = "https://backup.example/{0}.zip";
  a.MD5Codes.emplace_back("ui/中文.bundle", "0123456789abcdef0123456789abcdef");
  a.MD5Codes.Edit(a.MD5Codes.size() - 1).fileSize = 77;
  c.AddNewAssetHotUpdateData("HotUpdateDlls").AssetVer = "3";
  return c;
}

// The text is compared exactly because key order is part of the format. A plain nlohmann::json
// object would sort its keys and put "AllNormalAssets" before "GameVer".
TEST(HotUpdateConfigTest, WritesMembersInDeclaredOrder) {
  HotUpdateConfig c;
  // The configuration has no asset "A" yet, so this one call creates the asset and its digest
  // entry, which gives all three nesting levels to check.
  c.SetFileMD5Codes("A", {File2MD5Code("f", "m")});
  // Members at their defaults are written too, as "" or 0, not left out.
  EXPECT_EQ(c.ToCompactJson(),
            R"({"GameVer":"","GameVerInnerCode":0,"ShopVer":0,"VersionAccumulate":0,"HotUpdateVersion":0,)"
            R"("WxTextureCDN":"","AllNormalAssets":[{"AssetName":"A","AssetSize":0,"AssetVer":"",)"
            R"("FolderName":"","DownloadUrl":"","DownloadUrl_Backup":"","DownloadUrl_Oversea":"",)"
            R"("DownloadUrl_Backup_Oversea":"","MD5Codes":[{"fileName":"f","md5Code":"m","fileSize":0}],)"
            R"("uploadFileType":0}],"uploadFileType":0})");
}

TEST(HotUpdateConfigTest, CompactAndIndentedCopiesReadBackEqual) {
  const HotUpdateConfig c = Sample();
  const std::string compact = c.ToCompactJson();
  const std::string indented = c.ToIndentedJson();
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // Fixes the indented layout: four spaces per level, one space after the colon and one member per
  // line.
  EXPECT_NE(indented.find("\n    \"GameVer\": \"1.2.3\",\n"), std::string::npos);

  HotUpdateConfig fromCompact, fromIndented;
  ASSERT_TRUE(HotUpdateConfig::Read(compact, fromCompact));
  ASSERT_TRUE(HotUpdateConfig::Read(indented, fromIndented));
  EXPECT_EQ(fromCompact, c);
  EXPECT_EQ(fromIndented, c);
  // Checked apart from the object comparison, so a mistake in operator== cannot hide a lost value.
  // Cut to 32 bits, this size would become 705032704.
  EXPECT_EQ(fromCompact.AllNormalAssets[0].AssetSize, 5'000'000'000LL);
  EXPECT_EQ(fromCompact.AllNormalAssets[0].MD5Codes[0].fileName, "ui/中文.bundle");
}

TEST(HotUpdateConfigTest, MissingKeysKeepDefaultsAndUnknownKeysAreIgnored) {
  HotUpdateConfig c;
  // Unknown keys appear at both levels, one of them with a nested value. "assetver" differs from
  // the real key only in case, so it counts as unknown and its "1" is dropped.
  ASSERT_TRUE(HotUpdateConfig::Read(
      R"({"ShopVer":5,"Extra":{"x":[1]},"AllNormalAssets":[{"AssetName":"A","assetver":"1","More":true}]})", c));
  EXPECT_EQ(c.ShopVer, 5);
  EXPECT_EQ(c.GameVer, "");
  EXPECT_EQ(c.GameVerInnerCode, 0);
  ASSERT_EQ(c.AllNormalAssets.size(), 1u);
  EXPECT_EQ(c.AllNormalAssets[0].AssetName, "A");
  EXPECT_EQ(c.AllNormalAssets[0].AssetVer, "");  // keys are case-sensitive
  EXPECT_TRUE(c.AllNormalAssets[0].MD5Codes.empty());
}

TEST(HotUpdateConfigTest, DamagedCopiesFailAsValuesAndLeaveTheTargetAlone) {
  // The damage goes from the outside in: no JSON at all, cut-off text, a wrong top-level type,
  // then a wrong type in the configuration, in an asset and in a digest entry.
  const char* damaged[] = {
      "",
      "not json",
      R"({"ShopVer":1)",
      R"([{"ShopVer":1}])",
      R"("HotUpdateConfig")",
      R"({"ShopVer":"7"})",
      R"({"GameVer":12})",
      R"({"AllNormalAssets":{}})",
      R"({"AllNormalAssets":[1]})",
      R"({"AllNormalAssets":[{"AssetSize":"big"}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[{"fileName":["a"]}]}]})",
  };
  for (const char* text : damaged) {
    // The target starts filled, not empty, so both a partial write and a reset to defaults would
    // fail the final comparison.
    HotUpdateConfig c = Sample();
    std::string error;
    EXPECT_FALSE(HotUpdateConfig::Read(text, c, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(c, Sample()) << text;
  }
}

// Every numeric member read with its declared type: nothing wraps, rounds or converts, and the
// reason names the member (and the folder, inside an asset).
TEST(HotUpdateConfigTest, MembersThatDoNotFitTheirTypeDamageTheCopy) {
  using ferry::platform::Json;
  // These are JSON pointers into the sample. The last segment must be the member's name, because
  // the expected error text is taken from it.
  const std::vector<std::string> int32Members = {"/GameVerInnerCode", "/ShopVer", "/VersionAccumulate",
                                                 "/HotUpdateVersion", "/uploadFileType",
                                                 "/AllNormalAssets/0/uploadFileType"};
  const std::vector<std::string> int64Members = {"/AllNormalAssets/0/AssetSize",
                                                 "/AllNormalAssets/0/MD5Codes/0/fileSize"};
  const std::vector<std::string> stringMembers = {"/GameVer", "/AllNormalAssets/0/AssetVer",
                                                  "/AllNormalAssets/0/DownloadUrl",
                                                  "/AllNormalAssets/0/MD5Codes/0/md5Code"};
  const std::vector<std::string> listMembers = {"/AllNormalAssets", "/AllNormalAssets/0/MD5Codes"};
  // 2147483648 and -2147483649 lie one step outside the 32-bit range. 1.0 is refused although it
  // is whole, because JSON holds it as a floating-point number.
  const std::vector<Json> notInt32 = {5'000'000'000LL, 2'147'483'648LL, -2'147'483'649LL, 1.9, 1.0, -0.5, true,
                                      "7", Json::array(), Json::object()};
  // The largest unsigned value would turn into -1 if it were simply cast to int64_t. 1e3 is whole
  // but is stored as floating point.
  const std::vector<Json> notInt64 = {Json(std::numeric_limits<uint64_t>::max()), 1.5, 1e3, false, "5",
                                      Json::array()};
  const std::vector<Json> notString = {12, true, Json::array({"a"}), Json::object()};
  // The last two values are real arrays whose elements are not objects, so the elements are
  // checked as well as the container.
  const std::vector<Json> notList = {Json::object(), "x", 1, Json::array({1}), Json::array({"x"})};

  struct Case {
    std::string pointer;
    Json value;
  };
  std::vector<Case> cases;
  // Pairs each member with each value of its group: 60 + 12 + 16 + 10 cases, and the two added
  // below make 100.
  auto add = [&](const std::vector<std::string>& members, const std::vector<Json>& values) {
    for (const auto& m : members)
      for (const auto& v : values) cases.push_back({m, v});
  };
  add(int32Members, notInt32);
  add(int64Members, notInt64);
  add(stringMembers, notString);
  add(listMembers, notList);
  // A negative AssetSize fits its type but is still refused. This rule is not shared by fileSize,
  // whose lowest 64-bit value is accepted in the next test.
  cases.push_back({"/AllNormalAssets/0/AssetSize", -1});
  cases.push_back({"/AllNormalAssets/0/AssetSize", std::numeric_limits<int64_t>::min()});

  const Json sample = Json::parse(Sample().ToCompactJson());
  for (const auto& c : cases) {
    // Each case patches a new copy of the valid sample, so exactly one member is wrong and the
    // reason can only be about that one.
    Json j = sample;
    j[Json::json_pointer(c.pointer)] = c.value;
    const std::string text = j.dump();
    SCOPED_TRACE(c.pointer + " = " + c.value.dump());
    HotUpdateConfig out = Sample();
    std::string why;
    EXPECT_FALSE(HotUpdateConfig::Read(text, out, &why));
    EXPECT_EQ(out, Sample());
    // For "/AllNormalAssets/0/MD5Codes/0/fileSize" this gives "fileSize".
    const std::string member = c.pointer.substr(c.pointer.rfind('/') + 1);
    EXPECT_NE(why.find(member), std::string::npos) << why;
    // The trailing slash leaves out "/AllNormalAssets" itself: when the list is wrong as a whole,
    // no asset name is expected in the reason.
    if (c.pointer.starts_with("/AllNormalAssets/0/")) {
      EXPECT_NE(why.find("\"NormalAsset\""), std::string::npos) << why;
    }
    // The same reading through the JSON facility, as the game's tools use it.
    EXPECT_THROW(j.get<HotUpdateConfig>(), nlohmann::json::type_error);
  }
}

TEST(HotUpdateConfigTest, IntegersAtTheEdgesOfTheirTypesRead) {
  HotUpdateConfig c;
  ASSERT_TRUE(HotUpdateConfig::Read(
      R"({"GameVerInnerCode":2147483647,"ShopVer":-2147483648,"HotUpdateVersion":null,)"
      R"("AllNormalAssets":[{"AssetName":"A","AssetSize":9223372036854775807,)"
      R"("MD5Codes":[{"fileName":"f","fileSize":-9223372036854775808}]}]})",
      c));
  EXPECT_EQ(c.GameVerInnerCode, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(c.ShopVer, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(c.HotUpdateVersion, 0);  // null is a missing member
  // nlohmann::json parses non-negative integers as unsigned, so the reader has to accept that kind
  // up to the signed maximum.
  EXPECT_EQ(c.AllNormalAssets[0].AssetSize, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(c.AllNormalAssets[0].MD5Codes[0].fileSize, std::numeric_limits<int64_t>::min());
}

// As numbers "10" and "010" would be equal; as text they are different versions.
TEST(HotUpdateConfigTest, VersionsAreText) {
  HotUpdateConfig local, server;
  ASSERT_TRUE(HotUpdateConfig::Read(R"({"AllNormalAssets":[{"AssetName":"A","AssetVer":"10"}]})", local));
  ASSERT_TRUE(HotUpdateConfig::Read(R"({"AllNormalAssets":[{"AssetName":"A","AssetVer":"010"}]})", server));
  EXPECT_NE(local.GetAssetHotUpdateData("A")->AssetVer, server.GetAssetHotUpdateData("A")->AssetVer);
}

// The order is "A", "a", "A", so the tests can tell the first match from a later duplicate and
// from a name that differs only in case.
TEST(HotUpdateConfigTest, LookupsSeeTheFirstOfDuplicateNames) {
  HotUpdateConfig c;
  ASSERT_TRUE(HotUpdateConfig::Read(
      R"({"AllNormalAssets":[{"AssetName":"A","AssetVer":"1"},{"AssetName":"a","AssetVer":"x"},)"
      R"({"AssetName":"A","AssetVer":"2"}]})",
      c));
  EXPECT_EQ(c.GetAssetHotUpdateData("A")->AssetVer, "1");

  // Both setters change only the element the lookup finds, index 0. The duplicate at index 2 stays
  // as it was read.
  c.SetBundleFolderName("A", "f1");
  c.SetFileMD5Codes("A", {File2MD5Code("x", "y")});
  EXPECT_EQ(c.AllNormalAssets[0].FolderName, "f1");
  EXPECT_EQ(c.AllNormalAssets[0].MD5Codes.size(), 1u);
  EXPECT_EQ(c.AllNormalAssets[2].FolderName, "");
  EXPECT_TRUE(c.AllNormalAssets[2].MD5Codes.empty());

  // Removes one element, not every match. The second "A" then becomes the first match, so the
  // lookup changes from version "1" to "2".
  EXPECT_TRUE(c.RemoveAsset("A"));
  ASSERT_EQ(c.AllNormalAssets.size(), 2u);
  EXPECT_EQ(c.GetAssetHotUpdateData("A")->AssetVer, "2");
  EXPECT_EQ(c.GetAssetHotUpdateData("a")->AssetVer, "x");
}

// A missing name has four outcomes: lookup gives null, removal gives false, setting the folder
// name throws, and setting digests adds the asset.
TEST(HotUpdateConfigTest, MissingNames) {
  HotUpdateConfig c = Sample();
  EXPECT_EQ(c.GetAssetHotUpdateData("normalasset"), nullptr);
  // as_const selects the const overload, which must answer in the same way.
  EXPECT_EQ(std::as_const(c).GetAssetHotUpdateData("Nope"), nullptr);

  EXPECT_FALSE(c.RemoveAsset("Nope"));
  EXPECT_EQ(c, Sample());

  try {
    c.SetBundleFolderName("Nope", "f");
    FAIL() << "expected NullReferenceError";
  } catch (const NullReferenceError& e) {
    EXPECT_STREQ(e.what(), "Nope AssetHotUpdateData not exist in config.");
  }
  // The throw must come before any change, so the configuration is still equal to the sample.
  EXPECT_EQ(c, Sample());

  std::vector<File2MD5Code> codes{File2MD5Code("a.txt", "d41d8cd98f00b204e9800998ecf8427e")};
  c.SetFileMD5Codes("Nope", codes);
  ASSERT_EQ(c.AllNormalAssets.size(), 3u);
  const AssetHotUpdateData& added = c.AllNormalAssets.back();
  EXPECT_EQ(added.AssetName, "Nope");
  EXPECT_EQ(added.MD5Codes, codes);
  EXPECT_EQ(added.AssetSize, 0);
  EXPECT_EQ(added.AssetVer, "");
  EXPECT_EQ(added.MD5Codes[0].fileSize, 0);
}

// Adding always appends, even when the name is taken. Callers that want one asset per name must
// look it up first.
TEST(HotUpdateConfigTest, AddNewDoesNotCheckForAnExistingName) {
  HotUpdateConfig c = Sample();
  AssetHotUpdateData& again = c.AddNewAssetHotUpdateData("NormalAsset");
  AssetHotUpdateData fresh;
  fresh.AssetName = "NormalAsset";
  EXPECT_EQ(again, fresh);
  ASSERT_EQ(c.AllNormalAssets.size(), 3u);
  // The older asset still wins the lookup. The new one is reachable only through the returned
  // reference or its index.
  EXPECT_EQ(c.GetAssetHotUpdateData("NormalAsset"), &c.AllNormalAssets[0]);
}


// Tests that the file lists, read element by element as the text parses, give the value and the
// reason that reading the whole document as JSON values gives: the first member in declared
// order, whatever the order in the text, and the last of duplicate members.
TEST(HotUpdateConfigTest, FileListsReadAsTheTextParsesAsTheWholeDocumentReads) {
  const std::string good = R"({"fileName":"f","md5Code":"m","fileSize":1})";
  const std::vector<std::string> texts = {
      R"({"AllNormalAssets":[{"AssetName":"A","MD5Codes":[)" + good + "," + good + R"(]}]})",
      R"({"AllNormalAssets":[{"AssetName":"A"},{"MD5Codes":[)" + good + R"(,{"fileSize":"x"}],"AssetName":"B"}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[{"fileSize":"x"}],"AssetVer":1,"AssetName":"B"}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[1,null,)" + good + R"(]}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[)" + good + R"(],"MD5Codes":"x"}]})",
      R"({"AllNormalAssets":[{"MD5Codes":"x","MD5Codes":[)" + good + R"(]}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[)" + good + "," + good + R"(],"MD5Codes":[]}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[{"fileSize":"x"}]}],"AllNormalAssets":[{"MD5Codes":[)" + good + R"(]}]})",
      R"({"AllNormalAssets":[{"MD5Codes":[)" + good + R"(]},{"MD5Codes":[{"fileName":[]}]}],"AllNormalAssets":[{}]})",
      R"({"MD5Codes":[{"fileSize":"x"}],"AllNormalAssets":[{"MD5Codes":[)" + good + R"(]}]})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    HotUpdateConfig read;
    std::string why;
    bool ok = HotUpdateConfig::Read(text, read, &why);
    try {
      HotUpdateConfig whole = ferry::platform::Json::parse(text).get<HotUpdateConfig>();
      EXPECT_TRUE(ok) << why;
      EXPECT_EQ(read, whole);
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(std::string(e.what()).ends_with(" " + why)) << e.what() << " / " << why;
    }
  }
}

// Tests that the text written straight from the records is the JSON facility's dump of them.
TEST(HotUpdateConfigTest, WrittenTextIsTheDumpOfTheRecords) {
  HotUpdateConfig empty;
  HotUpdateConfig c = Sample();
  c.GameVer = "quote \" back\\ tab\t nul" + std::string(1, '\0') + " bad\xff";
  c.AllNormalAssets[0].MD5Codes.emplace_back("a\x01b", "");
  c.AllNormalAssets[1].uploadFileType = -3;
  for (const HotUpdateConfig* config : {&empty, &c}) {
    ferry::platform::Json j = *config;
    EXPECT_EQ(config->ToCompactJson(), ferry::platform::DumpJson(j));
    EXPECT_EQ(config->ToIndentedJson(), ferry::platform::DumpJson(j, true));
  }
}

}  // namespace
}  // namespace Framework::Inner
