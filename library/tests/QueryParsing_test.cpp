#include "text/QueryParsing.h"

#include <gtest/gtest.h>

namespace reportlib {
namespace {

constexpr const char* kSampleGuid = "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}";

TEST(PercentDecodeTest, DecodesEscapesOfEitherCaseAndKeepsTheRest) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%7b%2d%7d", "{-}"},
      {"%7B%2D%7D", "{-}"},
      {"a+b", "a+b"},  // '+' is not a space here: the gateway encodes '+' as %2b
      {"%25", "%"},
      {"%00x", std::string("\0x", 2)},
      {"%", std::nullopt},
      {"%7", std::nullopt},
      {"ab%zz", std::nullopt},
      {"%g0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentDecode(c.text), c.decoded);
  }
}

TEST(IsRecordGuidTextTest, AcceptsOnlyTheThirtyEightCharacterForm) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {kSampleGuid, true},
      {"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", true},
      {"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", false},
      {"{0A1B2C3D-4E5F-6789-ABCD-EF012345678}", false},
      {"{0A1B2C3D-4E5F-6789-ABCD-EF01234567890}", false},
      {"{0A1B2C3D04E5F-6789-ABCD-EF0123456789}", false},
      {"{0A1B2C3D-4E5F-6789-ABCD-EF012345678G}", false},
      {"%7b0A1B2C3D%2d4E5F%2d6789%2dABCD%2dEF0123456789%7d", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsRecordGuidText(c.text), c.valid);
  }
}

TEST(ParseLibraryQueryTest, VerificationQueryDecodesItsGuid) {
  struct Case {
    std::string target;
    std::string guid;
  } cases[] = {
      {"/p?VerifyRecord=%7b0A1B2C3D%2d4E5F%2d6789%2dABCD%2dEF0123456789%7d", kSampleGuid},
      {"/p?VerifyRecord=%7B0A1B2C3D%2D4E5F%2D6789%2DABCD%2DEF0123456789%7D", kSampleGuid},
      {std::string("/p?VerifyRecord=") + kSampleGuid, kSampleGuid},
      {"/p?VerifyRecord=", ""},  // a damaged prepped entry verifies the empty GUID
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const LibraryQuery query = ParseLibraryQuery(c.target);
    EXPECT_EQ(query.kind, QueryKind::kVerify);
    EXPECT_EQ(query.verify_guid, c.guid);
  }
}

TEST(ParseLibraryQueryTest, StoreQueryIsReadByPosition) {
  const std::string head = std::string("/p?VerifyKey=") + kSampleGuid;
  struct Case {
    std::string target;
    StoreQuery expected;
  } cases[] = {
      {head + "&vLastName=Doe&vFirstName=Jane&vEmailAddress=j@x.org&Msg=hello",
       {kSampleGuid, "Doe", "Jane", "j@x.org", "Msg=hello"}},
      {head + "&vLastName=Doe&vFirstName=Jane&vEmailAddress=j@x.org&",
       {kSampleGuid, "Doe", "Jane", "j@x.org", ""}},
      {head + "&vLastName=&vFirstName=&vEmailAddress=&a", {kSampleGuid, "", "", "", "a"}},
      {head + "&vLastName=Doe&vFirstName=Jane&vEmailAddress=j@x.org&a=1&b=2&c",
       {kSampleGuid, "Doe", "Jane", "j@x.org", "a=1&b=2&c"}},
      {head + "&vLastName=Doe&vFirstName=Jane&vEmailAddress=j@x.org&x=%20%zz&%",
       {kSampleGuid, "Doe", "Jane", "j@x.org", "x=%20%zz&%"}},
      {head + "&vLastName=O%27Neil&vFirstName=J?&vEmailAddress=e&r?q",
       {kSampleGuid, "O'Neil", "J?", "e", "r?q"}},
      // Names and address arrive escaped where a byte would shift the fields.
      {head + "&vLastName=A%26B%3Dc&vFirstName=Mary%20Ann&vEmailAddress=j%2Btag%40x.org&r=1",
       {kSampleGuid, "A&B=c", "Mary Ann", "j+tag@x.org", "r=1"}},
      {head + "&vLastName=100%25&vFirstName=%23one&vEmailAddress=e&r%20=1",
       {kSampleGuid, "100%", "#one", "e", "r%20=1"}},
      {head + "&vLastName=50%&vFirstName=%zz&vEmailAddress=e&r",  // not escaped text: as sent
       {kSampleGuid, "50%", "%zz", "e", "r"}},
      {head + "&vLastName=a&b&vFirstName=c&vEmailAddress=e&vLastName=r",
       {kSampleGuid, "a&b", "c", "e", "vLastName=r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const LibraryQuery query = ParseLibraryQuery(c.target);
    ASSERT_EQ(query.kind, QueryKind::kStore);
    EXPECT_EQ(query.store.guid, c.expected.guid);
    EXPECT_EQ(query.store.last_name, c.expected.last_name);
    EXPECT_EQ(query.store.first_name, c.expected.first_name);
    EXPECT_EQ(query.store.email, c.expected.email);
    EXPECT_EQ(query.store.report, c.expected.report);
  }
}

TEST(ParseLibraryQueryTest, AnythingElseIsMalformed) {
  const std::string guid = kSampleGuid;
  const char* cases[] = {
      "/p",
      "/p?",
      "/p?Foo=1",
      "/p?verifyrecord=x",
      "/p?VerifyRecord",
      "/p?VerifyRecord=%7",
      "/p?VerifyKey=",
      // store queries missing a field, out of order, or with a bad GUID
      "/p?VerifyKey={0A1B2C3D-4E5F-6789-ABCD-EF0123456789}",
      "/p?VerifyKey={0A1B2C3D-4E5F-6789-ABCD-EF0123456789}&vLastName=D&vFirstName=J",
      "/p?VerifyKey={0A1B2C3D-4E5F-6789-ABCD-EF0123456789}&vLastName=D&vFirstName=J"
      "&vEmailAddress=e",
      "/p?VerifyKey={0A1B2C3D-4E5F-6789-ABCD-EF0123456789}&vFirstName=J&vLastName=D"
      "&vEmailAddress=e&r",
      "/p?VerifyKey=&vLastName=D&vFirstName=J&vEmailAddress=e&r",
      "/p?VerifyKey=%7b0A1B2C3D%2d4E5F%2d6789%2dABCD%2dEF0123456789%7d&vLastName=D"
      "&vFirstName=J&vEmailAddress=e&r",
  };
  for (const char* target : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ParseLibraryQuery(target).kind, QueryKind::kMalformed);
  }
}

}  // namespace
}  // namespace reportlib
