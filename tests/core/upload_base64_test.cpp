// Base64 of a line: the RFC 4648 test vectors and the Basic credential of RFC 2617.
#include <gtest/gtest.h>

#include <string>

#include "core/Base64.h"

namespace {

struct Vector {
  std::string bytes, text;
};

const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
};

TEST(Base64EncodeLine, KnownVectors) {
  for (const Vector& c : kVectors) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Base64EncodeLine(c.bytes), c.text);
  }
}

TEST(Base64DecodeLine, KnownVectors) {
  for (const Vector& c : kVectors) {
    SCOPED_TRACE(c.text);
    std::string bytes = "left over";
    EXPECT_TRUE(Base64DecodeLine(c.text, bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(Base64DecodeLine, RefusesAnythingButWholePaddedGroups) {
  const char* const refused[] = {
      "Zg", "Zg=", "Zm9vY", "Zg==Zm9v", "Z===", "Zm=v", "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    std::string bytes;
    EXPECT_FALSE(Base64DecodeLine(text, bytes));
  }
}

}  // namespace
