// Base64 of a line: the RFC 4648 test vectors and the Basic credential of RFC 2617.
#include <gtest/gtest.h>

#include <string>

#include "core/Base64.h"

namespace {

TEST(Base64EncodeLine, KnownVectors) {
  struct Case {
    std::string in, out;
  } cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Base64EncodeLine(c.in), c.out);
  }
}

}  // namespace
