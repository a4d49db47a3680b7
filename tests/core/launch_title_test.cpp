// Reading a launch-request window's title into map and coordinates.
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "launcher/core/LaunchRules.h"

namespace {

struct TitleCase {
  const char* title;
  const char* map;
  const char* coordinates;
};

TEST(LaunchTitleTest, MapAndCoordinates) {
  const TitleCase cases[] = {
      {"LAUNCHMAPXYZ:somemap|100,200,-50.5", "somemap", "100,200,-50.5"},
      {"LAUNCHMAPXYZ: somemap |1,2,3", "somemap", "1,2,3"},
      {"LAUNCHMAPXYZ:somemap|1,2,3 extra", "somemap", "1,2,3"},
      {"LAUNCHMAPXYZ:maps/somemap|1,2,3", "maps/somemap", "1,2,3"},
      {"Go LAUNCHMAPXYZ:somemap|1,2,3", "somemap", "1,2,3"},
      {"LAUNCHMAPXYZ:somemap|1,2", "somemap", "1,2"},
      {"LAUNCHMAPXYZ:two words|1,2,3", "two words", "1,2,3"},
      {"LAUNCHMAPXYZ:\t\x01map\x1f|  1,2,3", "map", "1,2,3"},
      {"LAUNCHMAPXYZ:karte\xe9|1,2,3\xa0", "karte\xe9", "1,2,3\xa0"},  // bytes > 127 stay
      {"LAUNCHMAPXYZ:a:b|1,2,3", "a:b", "1,2,3"},  // only the first ':' ends the prefix
      {"C:\\x LAUNCHMAPXYZ:m|1,2,3", "\\x LAUNCHMAPXYZ:m", "1,2,3"},  // a ':' before it
      {"LAUNCHMAPXYZ:m||1,2,3", "m", "|1,2,3"},  // the coordinates end at a space only
      {"LAUNCHMAPXYZ:m|1,2,3|x", "m", "1,2,3|x"},
      {"LAUNCHMAPXYZ:c1a0;quit|1,2,3", "c1a0;quit", "1,2,3"},  // the map rule refuses it
      // Parts the title does not have are empty.
      {"LAUNCHMAPXYZ:", "", ""},
      {"LAUNCHMAPXYZ:somemap", "somemap", ""},
      {"LAUNCHMAPXYZ:somemap|", "somemap", ""},
      {"LAUNCHMAPXYZ:somemap|    ", "somemap", ""},
      {"LAUNCHMAPXYZ: |1,2,3", "", "1,2,3"},
      // strtok skips an empty map, so the coordinates become the map.
      {"LAUNCHMAPXYZ:|1,2,3", "1,2,3", ""},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.title);
    const LaunchRequest request = ReadLaunchRequestTitle(c.title);
    EXPECT_EQ(request.map, c.map);
    EXPECT_EQ(request.coordinates, c.coordinates);
  }
}

TEST(LaunchTitleTest, PartsLongerThanTheirBuffersAreRefused) {
  const std::string map255(255, 'm');
  const std::string coords255 = "1,2," + std::string(251, '3');
  const LaunchRequest fits = ReadLaunchRequestTitle("LAUNCHMAPXYZ:" + map255 + "|" + coords255);
  EXPECT_EQ(fits.map, map255);
  EXPECT_EQ(fits.coordinates, coords255);

  struct TooLong {
    std::string title;
    const char* message;
  };
  const TooLong cases[] = {
      {"LAUNCHMAPXYZ:" + map255 + "m|1,2,3",
       "(TfrmConfig::timGotoLinkTimer) The map of the launch request is longer than 255 "
       "characters!"},
      {"LAUNCHMAPXYZ: " + map255 + "|1,2,3",  // measured as cut, before trimming
       "(TfrmConfig::timGotoLinkTimer) The map of the launch request is longer than 255 "
       "characters!"},
      {"LAUNCHMAPXYZ:m|" + coords255 + "3",
       "(TfrmConfig::timGotoLinkTimer) The coordinate part of the launch request is longer than "
       "255 characters!"},
  };
  for (const TooLong& c : cases) {
    SCOPED_TRACE(c.title.size());
    try {
      ReadLaunchRequestTitle(c.title);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST(LaunchTitleTest, TrimsCodesUpTo32Only) {
  EXPECT_EQ(TrimControlAndSpace(" \t\r\n\x01 a b \x7f\x20"), "a b \x7f");
  EXPECT_EQ(TrimControlAndSpace("   "), "");
  EXPECT_EQ(TrimControlAndSpace(""), "");
}

}  // namespace
