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
      {"c1a0+sv_cheats", "c1a0+sv_cheats", "-dev -game tarvex -console"},
      {"\"quoted\"", "\"quoted\"", "-dev -game tarvex -console"},
      {"-dedicated", "-dedicated", "-dev -game tarvex -console"},
      {"maps/-dedicated", "-dedicated", "-dev -game tarvex -console"},
      {"a-b", "a-b", "-dev -game tarvex -console +map a-b"},
      {"x/two words", "two words", "-dev -game tarvex -console"},
      {"karte\xe9", "karte\xe9", "-dev -game tarvex -console +map karte\xe9"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.map);
    std::string map = c.map;
    DropMapFolder(&map[0]);
    EXPECT_STREQ(map.c_str(), c.after_folder_rule);
    EXPECT_EQ(GameParameters(map.c_str()), c.parameters);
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
