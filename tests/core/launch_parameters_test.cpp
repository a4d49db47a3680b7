// The game's command line, the map rule and the paths beside the game.
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "launcher/core/LaunchRules.h"

namespace {

struct MapCase {
  const char* map;
  const char* after_folder_rule;
  const char* parameters;
};

TEST(LaunchParametersTest, MapRuleAndParameters) {
  const MapCase cases[] = {
      {"", "", "-dev -game tarvex -console"},
      {"c1a0", "c1a0", "-dev -game tarvex -console +map c1a0"},
      {"a/b/c", "b/c", "-dev -game tarvex -console +map b/c"},
      {"maps/somemap", "somemap", "-dev -game tarvex -console +map somemap"},
      {"abc/", "abc/", "-dev -game tarvex -console +map abc/"},
      {"/", "/", "-dev -game tarvex -console +map /"},
      {"/x", "x", "-dev -game tarvex -console +map x"},
      {"two words", "two words", "-dev -game tarvex -console"},
      {"tab\tmap", "tab\tmap", "-dev -game tarvex -console"},
      // The engine starts a console command at any '+' of its command line.
      {"c1a0+sv_cheats", "c1a0+sv_cheats", "-dev -game tarvex -console"},
      {"+quit", "+quit", "-dev -game tarvex -console"},
      {"maps/+quit", "+quit", "-dev -game tarvex -console"},
      {"\"quoted\"", "\"quoted\"", "-dev -game tarvex -console"},
      {"-dedicated", "-dedicated", "-dev -game tarvex -console"},
      {"maps/-dedicated", "-dedicated", "-dev -game tarvex -console"},
      {"a-b", "a-b", "-dev -game tarvex -console +map a-b"},
      {"x/two words", "two words", "-dev -game tarvex -console"},
      {"c1a0_b-2.bsp", "c1a0_b-2.bsp", "-dev -game tarvex -console +map c1a0_b-2.bsp"},
      {"Maps/C1A0", "C1A0", "-dev -game tarvex -console +map C1A0"},
      // Characters that are harmless on the command line stay.
      {"dm_(night)", "dm_(night)", "-dev -game tarvex -console +map dm_(night)"},
      {"arena[2]!", "arena[2]!", "-dev -game tarvex -console +map arena[2]!"},
      {"jo's~map@v2", "jo's~map@v2", "-dev -game tarvex -console +map jo's~map@v2"},
      {"a&b=c,d%e", "a&b=c,d%e", "-dev -game tarvex -console +map a&b=c,d%e"},
      // Nothing that could end the map switch and start a console command,
      // leave the maps folder, or mean something else in another code page.
      {"c1a0;quit", "c1a0;quit", "-dev -game tarvex -console"},
      {"maps/c1a0;quit", "c1a0;quit", "-dev -game tarvex -console"},
      {"c1a0\nquit", "c1a0\nquit", "-dev -game tarvex -console"},
      {"c1a0\x01", "c1a0\x01", "-dev -game tarvex -console"},
      {"c1a0\x7f", "c1a0\x7f", "-dev -game tarvex -console"},
      {"..\\..\\x", "..\\..\\x", "-dev -game tarvex -console"},
      {"x/../../cfg", "../../cfg", "-dev -game tarvex -console"},
      {"a..b", "a..b", "-dev -game tarvex -console"},
      {"..", "..", "-dev -game tarvex -console"},
      {"sub\\map", "sub\\map", "-dev -game tarvex -console"},
      {"c1a0:x", "c1a0:x", "-dev -game tarvex -console +map c1a0:x"},
      {"c1a0'x", "c1a0'x", "-dev -game tarvex -console +map c1a0'x"},
      {"c1a0|x", "c1a0|x", "-dev -game tarvex -console +map c1a0|x"},
      {"c1a0%3bquit", "c1a0%3bquit", "-dev -game tarvex -console +map c1a0%3bquit"},
      {"c1a0\"", "c1a0\"", "-dev -game tarvex -console"},
      {"c1a0 +quit", "c1a0 +quit", "-dev -game tarvex -console"},
      {"karte\xe9", "karte\xe9", "-dev -game tarvex -console"},
      {"./c1a0", "c1a0", "-dev -game tarvex -console +map c1a0"},
      {"c1a0.", "c1a0.", "-dev -game tarvex -console +map c1a0."},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.map);
    std::string map = c.map;
    DropMapFolder(&map[0]);
    EXPECT_STREQ(map.c_str(), c.after_folder_rule);
    EXPECT_EQ(GameParameters(map.c_str()), c.parameters);
  }
}

// From a window title to the game's command line, as the request poll and the
// launcher take it: no title can put more than one map after "+map".
TEST(LaunchParametersTest, NoTitleAddsAConsoleCommand) {
  struct TitleCase {
    const char* title;
    const char* parameters;
  };
  const TitleCase cases[] = {
      {"LAUNCHMAPXYZ:maps/c1a0|1,2,3", "-dev -game tarvex -console +map c1a0"},
      {"LAUNCHMAPXYZ:c1a0;quit|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:c1a0\x0bquit|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:c1a0\"+quit|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:x/-game other|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:x/../../../autoexec|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:maps/+quit|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:maps/c1a0 -game x|1,2,3", "-dev -game tarvex -console"},
      {"LAUNCHMAPXYZ:maps/de_(old)!|1,2,3", "-dev -game tarvex -console +map de_(old)!"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.title);
    LaunchRequest request = ReadLaunchRequestTitle(c.title);
    DropMapFolder(&request.map[0]);
    EXPECT_EQ(GameParameters(request.map.c_str()), c.parameters);
  }
}

TEST(LaunchParametersTest, ParametersNeverOutgrowTheirBuffer) {
  // 26 fixed characters and " +map " leave room for 991 map characters.
  const std::string longest(991, 'm');
  EXPECT_EQ(GameParameters(longest.c_str()).size(), kParameterBufferSize - 1);
  const std::string too_long(992, 'm');
  EXPECT_THROW(GameParameters(too_long.c_str()), Exception);
  // A map that would not go on the command line anyway cannot be too long.
  const std::string long_words = std::string(600, 'a') + " " + std::string(600, 'b');
  EXPECT_EQ(GameParameters(long_words.c_str()), "-dev -game tarvex -console");
}

TEST(LaunchParametersTest, PathsUseTheDirectoryAsStored) {
  EXPECT_EQ(GameExecutablePath("C:\\Games\\Half-Life"), "C:\\Games\\Half-Life\\HL.EXE");
  EXPECT_EQ(GameExecutablePath("C:\\Half-Life\\"), "C:\\Half-Life\\\\HL.EXE");
  EXPECT_EQ(GotoConfigPath("C:\\Half-Life"), "C:\\Half-Life\\tarvex\\goto.cfg");
  EXPECT_EQ(GotoConfigPath("C:\\Half-Life\\"), "C:\\Half-Life\\\\tarvex\\goto.cfg");
}

TEST(LaunchParametersTest, ScriptPathNeverOutgrowsItsBuffer) {
  const std::string longest(1007, 'd');
  EXPECT_TRUE(GotoConfigPathFits(longest));
  EXPECT_EQ(GotoConfigPath(longest).size(), kScriptPathBufferSize - 1);
  const std::string too_long(1008, 'd');
  EXPECT_FALSE(GotoConfigPathFits(too_long));
  EXPECT_THROW(GotoConfigPath(too_long), Exception);
}

}  // namespace
