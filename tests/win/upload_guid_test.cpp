// Record GUIDs drawn through the real COM runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "upload/Guid.h"

namespace {

TEST(TGUIDGenerator, TextIsThirtyEightCharactersUpperCaseHex) {
  TGUIDGenerator generator;
  const std::string text = generator.GetGUIDAsString();
  EXPECT_EQ(text.size(), 38u);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << text;
}

TEST(TGUIDGenerator, EachCallDrawsANewGuidIntoTheSameBuffer) {
  TGUIDGenerator generator;
  const char* first = generator.GetGUIDAsString();
  const std::string first_text = first;
  const char* second = generator.GetGUIDAsString();
  EXPECT_EQ(first, second) << "one process-wide buffer";
  EXPECT_NE(first_text, std::string(second));
  EXPECT_EQ(std::string(first), std::string(second)) << "the old pointer shows the new text";
  EXPECT_EQ(std::strlen(first), 38u);
}

TEST(TGUIDGenerator, GetGuidFillsAndReturnsTheCallersGuid) {
  TGUIDGenerator generator;
  GUID first{}, second{};
  EXPECT_EQ(&generator.GetGUID(first), &first);
  generator.GetGUID(second);
  EXPECT_NE(0, std::memcmp(&first, &second, sizeof first));
  const GUID zero{};
  EXPECT_NE(0, std::memcmp(&first, &zero, sizeof first));
}

}  // namespace
