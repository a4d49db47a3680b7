// Encoding of verification queries and the two judgements of an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "upload/core/Httpget_format.h"

namespace {

std::string Translate(const std::string& text, int limit) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(std::max<size_t>(text.size() + 1, static_cast<size_t>(limit) + 1), '\0');
  TranslateSpaces(buffer.data(), limit);
  return buffer.data();
}

TEST(TranslateSpaces, EncodesDropsAndKeeps) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"VerifyRecord={0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
       "VerifyRecord=%7b0A1B2C3D%2d4E5F%2d6071%2d8293%2dA4B5C6D7E8F9%7d"},
      {"a b", "a%20b"},
      {"&", "%26"},
      {"%", "%25"},
      {"/", "%2f"},
      {"\x7f", "%7f"},
      {"-._~", "%2d%2e%5f%7e"},
      {" /:<>@[`{", "%20%2f%3a%3c%3e%40%5b%60%7b"},
      {"Az09=", "Az09="},
      {"a\tb\r\nc", "abc"},
      {std::string("x\xe9y"), "xy"},
      {std::string("\x80\xff"), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Translate(c.in, 1023), c.out);
  }
}

TEST(TranslateSpaces, GuidQueryIsSixtyThreeCharacters) {
  std::string query = "VerifyRecord={6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  ASSERT_EQ(query.size(), 51u);
  EXPECT_EQ(Translate(query, 64).size(), 63u);  // needed = 51 + 2 * 6 + 1 = 64
}

TEST(TranslateSpaces, LengthRuleChargesThreeBytesPerUnsafeByte) {
  struct Case {
    std::string in;
    int limit;
    bool fits;
  } cases[] = {
      {"", 1, true},     {"", 0, false},     {"abc", 4, true},
      {"abc", 3, false}, {"a b", 6, true},   {"a b", 5, false},
      {"a\tb", 6, true}, {"a\tb", 5, false},  // the dropped tab still counts
      {"\xe9", 4, true}, {"\xe9", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " limit " + std::to_string(c.limit));
    std::vector<char> buffer(c.in.begin(), c.in.end());
    buffer.resize(16, '\0');
    if (c.fits) {
      EXPECT_NO_THROW(TranslateSpaces(buffer.data(), c.limit));
    } else {
      EXPECT_THROW(TranslateSpaces(buffer.data(), c.limit), TranslateSpacesError);
      EXPECT_EQ(std::string(buffer.data()), c.in) << "text must be left unchanged";
    }
  }
}

TEST(TranslateSpaces, RaisesTheBareTextNotTheGeneralError) {
  char text[] = "a b";
  try {
    TranslateSpaces(text, 5);
    FAIL() << "no error";
  } catch (const Exception&) {
    FAIL() << "raised the general error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "(TranslateSpaces) string too long.");
  }
}

TEST(TranslateSpaces, WritesNoFurtherThanTheLimit) {
  // The result exactly fills a buffer of limit bytes; the guard byte behind it survives.
  char buffer[8] = {'a', ' ', 'b', '\0', 0, 0, 0x5a, 0x5a};
  TranslateSpaces(buffer, 6);
  EXPECT_STREQ(buffer, "a%20b");
  EXPECT_EQ(buffer[6], 0x5a);
  EXPECT_EQ(buffer[7], 0x5a);
}

TEST(IsUrlSafeChar, LettersDigitsAndEqualsOnly) {
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool expected =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=';
    EXPECT_EQ(IsUrlSafeChar(c), expected) << value;
  }
}

TEST(IsHttpError, FourHundredAndAbove) {
  struct Case {
    int status;
    bool error;
  } cases[] = {{0, false}, {200, false}, {399, false}, {400, true}, {404, true}, {504, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(IsHttpError(c.status), c.error);
  }
}

TEST(ResponseLacksTrue, TokenAnywhereCaseSensitive) {
  struct Case {
    std::string response;
    bool lacks;
  } cases[] = {{"xx!true!yy", false}, {"ok !true! done", false}, {"!true!", false},
               {"!TRUE!", true},      {"!true", true},           {"", true},
               {"!false!", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(ResponseLacksTrue(c.response), c.lacks);
  }
}

// Exactly the bytes that would change the query's meaning, and those the
// request line escapes anyway, are escaped; nothing else.
TEST(EncodeQueryField, EscapesOnlyWhatWouldShiftTheQuery) {
  std::string untouched;
  for (int c = 0x21; c < 0x7F; ++c) {
    if (std::string("%&=+#").find(static_cast<char>(c)) == std::string::npos) {
      untouched += static_cast<char>(c);
    }
  }
  EXPECT_EQ(EncodeQueryField(untouched), untouched);
  const struct {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"%&=+#", "%25%26%3D%2B%23"},
      {"a b", "a%20b"},
      {std::string("\x00\x1f\x7f\x80\xff", 5), "%00%1F%7F%80%FF"},
      {"jo+tag@example.com", "jo%2Btag@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(EncodeQueryField(c.value), c.encoded);
  }
}

}  // namespace
