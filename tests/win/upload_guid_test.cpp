// Record GUIDs drawn through the real COM runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The upload worker draws GUIDs while the GUI thread may draw its own: every
// text is its own, never one that a later call overwrites.
TEST(TGUIDGenerator, EachCallGivesANewTextOfItsOwnOnAnyThread) {
  TGUIDGenerator generator;
  const std::string first = generator.GetGUIDAsString();
  const std::string second = generator.GetGUIDAsString();
  EXPECT_NE(first, second);
  std::vector<std::string> drawn[2];
  std::thread other([&] {
    for (int i = 0; i < 500; ++i) drawn[1].push_back(TGUIDGenerator().GetGUIDAsString());
  });
  for (int i = 0; i < 500; ++i) drawn[0].push_back(generator.GetGUIDAsString());
  other.join();
  std::set<std::string> all(drawn[0].begin(), drawn[0].end());
  all.insert(drawn[1].begin(), drawn[1].end());
  EXPECT_EQ(all.size(), 1000u) << "no text was shared or overwritten";
  for (const std::string& text : all) ASSERT_EQ(text.size(), 38u) << text;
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
