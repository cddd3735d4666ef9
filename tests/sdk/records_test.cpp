/*
 * Pins the text and JSON forms of the SDK records by comparing whole strings, so a changed key
 * order, separator or null rule fails a test. Records are built directly or read from literals,
 * then written out again; no engine or bridge takes part. Reading is checked for absent values,
 * 64-bit numbers and a wrongly typed enum.
 */
#include <gtest/gtest.h>

#include "ferry/sdk/records/nimbo_records.h"

namespace NimboNS {
namespace {
using ferry::platform::FromJson;
using ferry::platform::ToJson;

TEST(NimboSDKErrorTest, TextFormLeavesAbsentPartsOut) {
  struct Case {
    // The braces fill errorDomain, domainCode, domainMessage, clientCode, clientMessage and
    // exception in that order. The domain and its code are printed even when the domain is absent,
    // as "errorDomain=". A client code of 7 without a client message, as in the third case, is
    // left out.
    NimboSDKError error;
    const char* text;
  } cases[] = {
      {{"D", 5, std::nullopt, 0, std::nullopt, std::nullopt}, "{errorDomain=D,domainCode=5}"},
      {{"D", 5, "m", 7, "c", "x"}, "{errorDomain=D,domainCode=5, domainMessage=m, clientCode=7, clientMessage=c, exception=x}"},
      {{"D", 5, std::nullopt, 7, std::nullopt, std::nullopt}, "{errorDomain=D,domainCode=5}"},
      {{std::nullopt, -1, "m", 0, std::nullopt, "x"}, "{errorDomain=,domainCode=-1, domainMessage=m, exception=x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.ToString(), c.text);
}

TEST(NimboSDKErrorTest, JsonKeepsAbsentTextsAbsent) {
  NimboSDKError e;
  // Covers both ways to be absent: domainMessage is an explicit null, while clientMessage has no
  // key at all.
  ASSERT_TRUE(FromJson(R"({"errorDomain":"D","domainCode":3,"domainMessage":null,"clientCode":4})", e));
  EXPECT_EQ(e.errorDomain, "D");
  EXPECT_EQ(e.domainCode, 3);
  EXPECT_FALSE(e.domainMessage.has_value());
  EXPECT_FALSE(e.clientMessage.has_value());
  EXPECT_EQ(e.clientCode, 4);
  // Writing turns both kinds of absence into null, so a missing key comes back as an explicit one
  // after a round trip.
  EXPECT_EQ(ToJson(e),
            R"({"errorDomain":"D","domainCode":3,"domainMessage":null,"clientCode":4,"clientMessage":null,"exception":null})");
}

TEST(NimboRecordsTest, JsonKeysInDeclaredOrderAndEnumsAsIntegers) {
  NimboWechatSharedMediaObject media;
  // Sets the two image fields only; the three others are plain empty texts and are written as ""
  // rather than null.
  media.setImage("data", "/tmp/a.png");
  NimboWechatSharedData share(NimboAppSharedCampaignType::invite, "t", "d", "th", NimboAppSharedScene::Timeline,
                              NimboAppSharedMediaType::Image, media);
  EXPECT_EQ(ToJson(share),
            R"({"campaignType":1,"title":"t","description":"d","thumbData":"th","mediaType":1,"shareScene":1,)"
            R"("mediaObject":{"webPageUrl":"","originId":"","path":"","imageData":"data","imageFilePath":"/tmp/a.png"}})");

  // The linked account is the last constructor argument but the third JSON key: the output follows
  // the record's own order, not the constructor's. MOBILE is written as 6.
  NimboSdkAccessToken token("acc", "secret", "1700000000", "nick",
                            NimboSdkLinkedAccount({{AccountType::MOBILE, "138"}}));
  EXPECT_EQ(ToJson(token),
            R"({"accountID":"acc","sessionToken":"secret","linkedAccount":{"accounts":[{"accountType":6,"id":"138"}]},)"
            R"("lastLoginTimestamp":"1700000000","currentNickName":"nick"})");
  // The text form is just the type name, so printing a token shows neither the account nor the
  // session token.
  EXPECT_EQ(token.ToString(), "NimboNS.NimboSdkAccessToken");

  // Built from a status alone, the record fills its birthday with an all-zero date instead of
  // leaving it empty.
  NimboSDKRealnameInfo fromStatus(NimboSDKRealnameStatus::NimboSDKRealnameStatusVerified);
  EXPECT_EQ(fromStatus.birthday, "0000-00-00");
  EXPECT_EQ(ToJson(InitSuccessResult{}), "{}");

  NimboSDKRanking ranking;
  ranking.userInfo.uid = "u";
  ranking.userInfo.rank = 3;
  // Unlike the access token, a ranking uses its JSON as its text form.
  EXPECT_EQ(ranking.ToString(), ToJson(ranking));

  NimboInviteBonusCategory cat;
  // 5000000000 does not fit in 32 bits, so this fails if total is ever narrowed.
  ASSERT_TRUE(FromJson(R"({"total":5000000000,"bonusList":[{"inviteId":"i","pkey":"p","accept":true}],"category":"c"})", cat));
  EXPECT_EQ(cat.total, 5000000000LL);
  ASSERT_EQ(cat.bonusList.size(), 1u);
  EXPECT_TRUE(cat.bonusList[0].accept);

  NimboAppSharedCampaignInfo info;
  // Enums are read as integers only; a name in text form makes the whole read fail.
  EXPECT_FALSE(FromJson(R"({"campaignType":"share"})", info));
}

}  // namespace
}  // namespace NimboNS
