// Whose fault an over-long store request is: the report's (it can never be
// sent) or the settings' (the report alone fits).
#include <gtest/gtest.h>

#include <string>

#include "upload/core/StoreRequestLength.h"

namespace {

TEST(StoreRequestLengthTest, OverTheLimitIsTheSettingsFaultWhileTheReportAloneFits) {
  // url + "?" + query must stay below 10240 bytes; with an empty URL the
  // query alone may hold 10238.
  struct Case {
    const char* name;
    size_t url, query, settings_bytes;
    StoreRequestLength verdict;
  } cases[] = {
      {"fits", 100, 10138, 40, StoreRequestLength::kFits},
      {"one over", 100, 10139, 40, StoreRequestLength::kSettingsTooLong},
      {"long URL", 9000, 2000, 0, StoreRequestLength::kSettingsTooLong},
      {"fits only without URL and names", 100, 10278, 40, StoreRequestLength::kSettingsTooLong},
      {"one byte more than alone fits", 100, 10279, 40, StoreRequestLength::kNeverFits},
      {"stored query, no settings in it", 100, 10238, 0, StoreRequestLength::kSettingsTooLong},
      {"stored query too long by itself", 100, 10239, 0, StoreRequestLength::kNeverFits},
      {"empty URL, query at the limit", 0, 10238, 0, StoreRequestLength::kFits},
      {"settings bytes beyond the query", 10239, 10, 50, StoreRequestLength::kSettingsTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeStoreRequestLength(std::string(c.url, 'u'), std::string(c.query, 'q'),
                                      c.settings_bytes),
              c.verdict);
  }
}

TEST(StoreRequestLengthTest, SettingsBytesAreTheEncodedNamesAndAddress) {
  struct Case {
    PlaytesterSettings settings;
    size_t bytes;
  } cases[] = {
      {{"http://h/p", "", "", ""}, 0},
      {{"http://h/p", "Doe", "Jane", "jane@example.com"}, 3 + 4 + 16},
      {{"", "O'Neil & Sons", "J=J", "a+b#c"}, 19 + 5 + 9},  // blanks, & = + # travel as %XX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.PlaytesterLastName);
    EXPECT_EQ(SettingsBytesInStoreQuery(c.settings), c.bytes);
  }
}

}  // namespace
