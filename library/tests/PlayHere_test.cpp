// Which reports get a "Play here" link, and the exact title it opens.
#include "store/PlayHere.h"

#include <gtest/gtest.h>

#include "launcher/core/LaunchRules.h"

namespace reportlib {
namespace {

TEST(PlayHereTest, OnlyAPlaceTheGatewayStartsGetsATitle) {
  struct Case {
    const char* report;
    const char* title;  // "" for no link
  } cases[] = {
      {"vMap=c1a0&vX=100&vY=200&vZ=-50.5", "LAUNCHMAPXYZ:c1a0|100,200,-50.5"},
      {"vZ=3&vNote=x&vY=2&vMap=c1a0&vX=1", "LAUNCHMAPXYZ:c1a0|1,2,3"},
      {"vMap=maps/c1a0&vX=1&vY=2&vZ=3", "LAUNCHMAPXYZ:c1a0|1,2,3"},
      {"vMap=c1a0&vX=%2B1.5e2&vY=.5&vZ=7.", "LAUNCHMAPXYZ:c1a0|+1.5e2,.5,7."},
      {"vMap=it's(1)&vX=1&vY=2&vZ=3", "LAUNCHMAPXYZ:it's(1)|1,2,3"},
      // The first of a repeated field is the one.
      {"vMap=c1a0&vMap=c2a0&vX=1&vY=2&vZ=3", "LAUNCHMAPXYZ:c1a0|1,2,3"},
      // A missing field, and coordinates that are not three plain numbers.
      {"vMap=c1a0&vX=1&vY=2", ""},
      {"vX=1&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=1&vY=2&vZ=", ""},
      {"vMap=c1a0&vX=1,5&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=1%205&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=inf&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=nan&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=0x10&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=1e39&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=1e&vY=2&vZ=3", ""},
      {"vMap=c1a0&vX=-&vY=2&vZ=3", ""},
      // Maps the gateway would not put on the game's command line.
      {"vMap=&vX=1&vY=2&vZ=3", ""},
      {"vMap=c1a0%20quit&vX=1&vY=2&vZ=3", ""},
      {"vMap=c1a0%2Bquit&vX=1&vY=2&vZ=3", ""},
      {"vMap=c1a0;quit&vX=1&vY=2&vZ=3", ""},
      {"vMap=-dev&vX=1&vY=2&vZ=3", ""},
      {"vMap=..%5Cc1a0&vX=1&vY=2&vZ=3", ""},
      {"vMap=%22c1a0&vX=1&vY=2&vZ=3", ""},
      {"vMap=caf%C3%A9&vX=1&vY=2&vZ=3", ""},
      // Allowed by the map rule, but the title would be read otherwise.
      {"vMap=c1|a0&vX=1&vY=2&vZ=3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const std::string title = PlayTitle(ReportFieldsOf(c.report), LaunchFields());
    EXPECT_EQ(title, c.title);
    if (title.empty()) continue;
    // The gateway reads back the map and the coordinates and can write goto.cfg.
    LaunchRequest read = ReadLaunchRequestTitle(title);
    std::vector<char> coordinates(read.coordinates.begin(), read.coordinates.end());
    coordinates.push_back('\0');
    EXPECT_NO_THROW(GotoConfigLine(coordinates.data()));
    EXPECT_TRUE(IsSingleWordMap(read.map.c_str()));
  }
}

TEST(PlayHereTest, ALongMapGetsNoLink) {
  const std::string fits(255, 'm');
  const std::string report = "vX=1&vY=2&vZ=3&vMap=";
  EXPECT_NE(PlayTitle(ReportFieldsOf(report + fits), LaunchFields()), "");
  EXPECT_EQ(PlayTitle(ReportFieldsOf(report + fits + "m"), LaunchFields()), "");
}

TEST(PlayHereTest, FieldNamesOfTheStudiosChoice) {
  LaunchFields fields;
  ASSERT_TRUE(ReadLaunchFields("level,px,py,pz", fields));
  EXPECT_EQ(PlayTitle(ReportFieldsOf("level=c3a1&px=1&py=2&pz=3"), fields),
            "LAUNCHMAPXYZ:c3a1|1,2,3");
  EXPECT_EQ(PlayTitle(ReportFieldsOf("vMap=c1a0&vX=1&vY=2&vZ=3"), fields), "");
  for (const char* bad : {"", "a,b,c", "a,b,c,d,e", "a,,c,d", "a,b,c,"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadLaunchFields(bad, fields));
  }
}

}  // namespace
}  // namespace reportlib
