// The goto.cfg line: strtok-style cutting, atof, narrowing to float, "%f".
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "launcher/core/LaunchRules.h"

namespace {

struct LineCase {
  const char* coordinates;
  const char* line;
};

TEST(LaunchGotoTest, LineFromCoordinates) {
  const LineCase cases[] = {
      {"100,200,-50.5", "goto 100.000000 200.000000 -50.500000\r\n"},
      {"100.1,200,-50.5", "goto 100.099998 200.000000 -50.500000\r\n"},
      {"16777217,0,0", "goto 16777216.000000 0.000000 0.000000\r\n"},
      {",,1,2,3", "goto 1.000000 2.000000 3.000000\r\n"},  // leading commas skipped
      {"1,2,3,4", "goto 1.000000 2.000000 3.000000\r\n"},  // Z token "3,4" reads as 3
      {"a,b,c", "goto 0.000000 0.000000 0.000000\r\n"},    // no number reads as 0
      {"1,,2,,3", "goto 1.000000 2.000000 0.000000\r\n"},  // Z token ",3" reads as 0
      {"1,2,3 4", "goto 1.000000 2.000000 3.000000\r\n"},  // Z ends at a space
      {"1,2,  7", "goto 1.000000 2.000000 7.000000\r\n"},  // spaces before Z skipped
      {" 1, 2,3", "goto 1.000000 2.000000 3.000000\r\n"},  // atof skips white space
      {"1e3,-0.000001,2.5x", "goto 1000.000000 -0.000001 2.500000\r\n"},
      {"-0,0.1,1e-9", "goto -0.000000 0.100000 0.000000\r\n"},
      {"3.4e38,1e39,-1e39", "goto 339999995214436424907732413799364296704.000000 inf -inf\r\n"},
      {"123456.789,7,8", "goto 123456.789062 7.000000 8.000000\r\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.coordinates);
    std::string text = c.coordinates;
    EXPECT_EQ(GotoConfigLine(&text[0]), c.line);
  }
}

struct MissingCase {
  const char* coordinates;
  const char* message;
};

TEST(LaunchGotoTest, IncompleteCoordinatesNameTheMissingOne) {
  const char* x = "(TTarvexLauncher::WriteGotoConfig) Missing X location!";
  const char* y = "(TTarvexLauncher::WriteGotoConfig) Missing Y location!";
  const char* z = "(TTarvexLauncher::WriteGotoConfig) Missing Z location!";
  const MissingCase cases[] = {
      {"", x},    {",,,", x},  {"1", y},     {"1,", y},      {",1,,", y},
      {"1,2", z}, {"1,2,", z}, {"1,2, ", z}, {"1,2,   ", z}, {" , ,", z},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(std::string("[") + c.coordinates + "]");
    std::string text = c.coordinates;
    try {
      GotoConfigLine(&text[0]);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST(LaunchGotoTest, TokensLikeStrtok) {
  char text[] = ",,a,,b c";
  char* cursor = text;
  EXPECT_STREQ(NextToken(&cursor, ","), "a");
  EXPECT_STREQ(NextToken(&cursor, ","), "b c");
  EXPECT_EQ(NextToken(&cursor, ","), nullptr);
  EXPECT_EQ(NextToken(&cursor, ","), nullptr);  // stays done, like strtok
}

}  // namespace
