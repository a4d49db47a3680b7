// The map of a map's reports: the layout and its thinning (pure), the bounds
// file, the pictures' names, and the pages over loopback with a real SQLite
// file: filters followed, dots linked to their reports, the picture served
// from its folder only.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <regex>

#include "store/sqlite/SqliteReportStore.h"
#include "http/LibraryServer.h"
#include "routes/MapRoutes.h"
#include "render/ReportMap.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::kPage;

// Scatters places with no random source, so each run sees the same ones. Both factors share no
// divisor with 1000, so x takes 1000 evenly spaced values from 0 to 0.999 of spread, and y the
// same shifted down by half. After 1000 places the points repeat: 100000 places lie on 1000
// points, 100 on each. The index is 64 bits wide because 99999 * 104729 doesn't fit in 32.
std::vector<ReportPlace> Grid(int count, double spread) {
  std::vector<ReportPlace> places;
  for (int64_t i = 0; i < count; ++i) {
    ReportPlace place;
    place.sequence = i + 1;
    place.x = (i * 7919) % 1000 * spread / 1000;
    place.y = (i * 104729) % 1000 * spread / 1000 - spread / 2;
    place.z = i % 13;
    // Places 1, 6, 11 and so on carry a z value but are marked as having none.
    place.has_z = i % 5 != 0;
    places.push_back(place);
  }
  return places;
}

// Resumes one character after each hit, so overlapping occurrences count too.
size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(ReportMapLayout, DotsUpToTheLimitThenCellsThatHoldEveryReport) {
  const auto link = [](int64_t id) { return "/_report?id=" + std::to_string(id); };
  // The sizes sit on both sides of the switch: kMaxDots places are still drawn one by one, one
  // more turns them into cells.
  struct Case {
    int places;
    bool thinned;
  } cases[] = {{0, false}, {1, false}, {static_cast<int>(kMaxDots), false},
               {static_cast<int>(kMaxDots) + 1, true}, {100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    const auto places = Grid(c.places, 4096);
    const MapLayout layout = LayOutMap(places, std::nullopt);
    EXPECT_EQ(layout.thinned, c.thinned);
    const std::string svg = MapSvg(layout, "", link).str();
    // Holds for dots and cells alike: 100000 reports must not make a page that grows with them.
    EXPECT_LT(svg.size(), 1000000u);
    EXPECT_NE(svg.find("class=\"grid\""), std::string::npos);
    if (!c.thinned) {
      EXPECT_EQ(Count(svg, "<circle"), static_cast<size_t>(c.places));
      if (c.places > 0) {
        EXPECT_NE(svg.find("<a href=\"/_report?id=1\">"), std::string::npos);
      }
      continue;
    }
    int64_t total = 0;
    for (const MapCell& cell : layout.cells) {
      // The cells' counts have to add up to the number of places, so thinning may merge reports
      // but never drop or double one.
      total += cell.count;
      // The places span just under 4096 units. The bound allows a tenth more for the margins,
      // shared among kCellsAcross cells, and one unit of slack.
      EXPECT_LE(cell.area.max_x - cell.area.min_x, 4096.0 * 1.1 / kCellsAcross + 1);
    }
    EXPECT_EQ(total, c.places);
    // One extra row and column are allowed beyond kCellsAcross each way.
    EXPECT_LE(layout.cells.size(), static_cast<size_t>((kCellsAcross + 1) * (kCellsAcross + 1)));
    EXPECT_EQ(Count(svg, "<rect x="), layout.cells.size());
    // Every place inside the bounds, with a margin.
    EXPECT_LT(layout.bounds.min_x, 0.0);
    // The largest x that Grid can make here is 4096 * 999 / 1000 = 4091.904, and the smallest is
    // 0, so both comparisons are strict only if there is a margin.
    EXPECT_GT(layout.bounds.max_x, 4096.0 * 999 / 1000);
  }
  // A single spot gets room around it; a picture's bounds are taken as given.
  const MapLayout one = LayOutMap(Grid(1, 0), std::nullopt);
  // With a spread of 0 the only place is at x = 0, and bounds drawn tightly around it would have
  // no width to scale by.
  EXPECT_LT(one.bounds.min_x, 0.0);
  EXPECT_GT(one.bounds.max_x, 0.0);
  const MapLayout pictured = LayOutMap(Grid(10, 100), MapBounds{-4096, -4096, 4096, 4096});
  // The places reach from 0 to 99.9 in x, yet the bounds stay at 4096 each way: no margin is added
  // and nothing is fitted, or the dots would no longer line up with the picture.
  EXPECT_EQ(pictured.bounds.min_x, -4096);
  EXPECT_EQ(pictured.bounds.max_y, 4096);
  const std::string svg = MapSvg(pictured, "/_map.png?map=c1a0", link).str();
  EXPECT_NE(svg.find("<image href=\"/_map.png?map=c1a0\""), std::string::npos);
  EXPECT_EQ(svg.find("class=\"grid\""), std::string::npos);
}

TEST(ReportMapLayout, BoundsFilesAndPictureNames) {
  // Key order and surrounding whitespace don't matter. Refused are a range without width (min_x
  // and max_x both 10), a missing key, a value that is no number, an array and an empty file.
  struct Bounds {
    const char* json;
    bool ok;
  } bounds[] = {
      {"{\"min_x\": -4096, \"min_y\": -2048.5, \"max_x\": 4096, \"max_y\": 2048}", true},
      {" {\"max_y\":1,\"max_x\":1,\"min_y\":0,\"min_x\":0}\n", true},
      {"{\"min_x\": 10, \"min_y\": 0, \"max_x\": 10, \"max_y\": 1}", false},
      {"{\"min_x\": 0, \"min_y\": 0, \"max_x\": 1}", false},
      {"{\"min_x\": \"a\", \"min_y\": 0, \"max_x\": 1, \"max_y\": 1}", false},
      {"[0, 0, 1, 1]", false},
      {"", false},
  };
  for (const Bounds& c : bounds) {
    SCOPED_TRACE(c.json);
    MapBounds read;
    EXPECT_EQ(ReadMapBounds(c.json, read), c.ok);
  }
  MapBounds read;
  ASSERT_TRUE(ReadMapBounds(bounds[0].json, read));
  // The fraction has to survive: a reader that cut -2048.5 to a whole number would still pass the
  // loop above.
  EXPECT_EQ(read.min_y, -2048.5);

  // A name becomes part of a file path, so separators, percent signs, spaces and a leading dot are
  // refused, while a dot further in is fine. 65 characters are too many.
  struct Name {
    std::string map;
    bool ok;
  } names[] = {{"c1a0", true},       {"de_dust2", true},  {"map-1.v2", true}, {"", false},
               {"..", false},        {".hidden", false},  {"../secret", false},
               {"maps/c1a0", false}, {"c1a0\\x", false},  {"c1a0%2f", false},
               {"c1a0 x", false},    {std::string(65, 'a'), false}};
  for (const Name& c : names) {
    SCOPED_TRACE(c.map);
    EXPECT_EQ(IsMapPictureName(c.map), c.ok);
  }
}

class ReportMapPages : public ::testing::Test {
 protected:
  // Writing to a connection the other side has closed raises SIGPIPE, which by default would end
  // the whole test program.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  // Called by each test instead of SetUp, because the pictures' folder differs between them and
  // has to be in the context before the server is made.
  void Start(const std::string& pictures) {
    store_ = std::make_unique<SqliteReportStore>(path_);
    // Odd numbers are Doe, even ones Roe; multiples of 3 are on c2a0, the rest on c1a0; multiples
    // of 10 have no coordinates. So c1a0 has 20 reports, 18 of them placed (not 10 and 20), and
    // c2a0 has 10, 9 of them placed (not 30).
    for (int n = 1; n <= 30; ++n) {
      char guid[40];
      std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-000000000000}", n);
      const std::string place = n % 10 == 0 ? "" : "&vX=" + std::to_string(n * 10) + "&vY=" +
                                                       std::to_string(-n) + "&vZ=" + std::to_string(n % 4);
      store_->Store({guid, n % 2 ? "Doe" : "Roe", "Pat", "pat@x.org",
                     std::string("vMap=") + (n % 3 ? "c1a0" : "c2a0") + place});
    }
    RouteContext context{kPage, store_.get(), &stats_};
    context.map_images = pictures;
    // Port 0 lets the system choose a free port; Start gives back the one to connect to.
    server_ = std::make_unique<LibraryServer>("127.0.0.1", 0, context);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Start());
  }

  // Members are destroyed in reverse order: client, server, store, then the folder. The server's
  // context holds plain pointers to store_ and stats_, so both must be declared before it.
  testing::TempDir dir_;
  const std::string path_ = dir_.File("library.db");
  LibraryStats stats_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ReportMapPages, TheMapFollowsTheFiltersAndLinksEachDotToItsReport) {
  Start("");
  // Worked out from Start: Roe on c1a0 is 2, 4, 8, 10, 14, 16, 20, 22, 26 and 28, and without 10
  // and 20 eight are placed. vZ is n % 4, so the value 1 on c1a0 leaves 1, 5, 13, 17, 25 and 29.
  struct Case {
    const char* query;
    const char* count;
    const char* placed;
  } cases[] = {
      {"map=c1a0", "\"count\":20", "\"placed\":18"},
      {"map=c2a0", "\"count\":10", "\"placed\":9"},
      {"map=c1a0&who=roe", "\"count\":10", "\"placed\":8"},
      {"map=c1a0&field=vZ&value=1", "\"count\":6", "\"placed\":6"},
      {"map=c1a0&to=2000-01-01", "\"count\":0", "\"placed\":0"},
      {"map=nowhere", "\"count\":0", "\"placed\":0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto json = client_->Get((std::string("/_map?format=json&") + c.query).c_str());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 200);
    EXPECT_NE(json->body.find(c.count), std::string::npos) << json->body;
    EXPECT_NE(json->body.find(c.placed), std::string::npos) << json->body;
  }
  const auto page = client_->Get("/_map?map=c1a0&who=roe");
  ASSERT_TRUE(page);
  // Position 0, not just found: the policy has to begin with the directive that forbids everything
  // by default.
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), 0u);
  EXPECT_NE(page->body.find("class=\"grid\""), std::string::npos);
  EXPECT_EQ(Count(page->body, "<circle"), 8u);
  // Each dot opens its report with the map's filter kept for previous and next.
  const std::string dot = "<a href=\"/_report?id=4&amp;who=roe&amp;field=vMap&amp;match=is&amp;value=c1a0\">";
  EXPECT_NE(page->body.find(dot), std::string::npos) << page->body.substr(0, 3000);
  // The same address as in the dot's link, with each &amp; read back as a plain ampersand, as a
  // browser would follow it.
  const auto report = client_->Get("/_report?id=4&who=roe&field=vMap&match=is&value=c1a0");
  ASSERT_TRUE(report);
  EXPECT_NE(report->body.find("Play here"), std::string::npos);
  EXPECT_NE(report->body.find("id=\"on-map\" href=\"/_map?map=c1a0\""), std::string::npos);
  // The report list leads to the maps.
  EXPECT_NE(client_->Get("/")->body.find("<a class=\"map\" href=\"/_map?map=c1a0\">c1a0</a>"),
            std::string::npos);
  // A missing, empty or repeated map and a day that can't be read are errors, unlike an unknown
  // map name, which gives an empty map.
  for (const char* bad : {"/_map", "/_map?map=", "/_map?map=a&map=b", "/_map?map=c1a0&from=x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(client_->Get(bad)->status, 400);
  }
}

TEST_F(ReportMapPages, ThePictureComesFromItsFolderOnly) {
  testing::TempDir pictures;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";
  // The stream is a temporary, so the file is closed and complete at the end of the statement,
  // before the server can read it.
  std::ofstream(pictures.File("c1a0.png"), std::ios::binary) << png;
  std::ofstream(pictures.File("c1a0.json")) << "{\"min_x\":-100,\"min_y\":-100,\"max_x\":400,\"max_y\":100}";
  // c2a0 has a picture but no bounds: it is drawn with the grid.
  std::ofstream(pictures.File("c2a0.png"), std::ios::binary) << png;
  std::ofstream(dir_.File("secret.png")) << "outside the folder";
  Start(pictures.File(""));
  const auto served = client_->Get("/_map.png?map=c1a0");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(served->body, png);
  // Names that leave the folder, plain or percent-encoded, get the same 404 as a map without a
  // picture. So does a repeated map, even when both values name a picture that exists.
  for (const char* bad : {"/_map.png?map=..%2Fsecret", "/_map.png?map=../secret", "/_map.png",
                          "/_map.png?map=nowhere", "/_map.png?map=%2Fetc%2Fpasswd",
                          "/_map.png?map=c1a0&map=c1a0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(client_->Get(bad)->status, 404);
  }
  const auto map = client_->Get("/_map?map=c1a0");
  EXPECT_NE(map->body.find("<image href=\"/_map.png?map=c1a0\""), std::string::npos);
  EXPECT_EQ(map->body.find("class=\"grid\""), std::string::npos);
  // The map takes its bounds from c1a0.json, not from where its reports lie.
  EXPECT_NE(client_->Get("/_map?map=c1a0&format=json")->body.find(
                "\"bounds\":{\"min_x\":-100,\"min_y\":-100,\"max_x\":400,\"max_y\":100}"),
            std::string::npos);
  EXPECT_NE(client_->Get("/_map?map=c2a0")->body.find("class=\"grid\""), std::string::npos);
}

TEST_F(ReportMapPages, WithoutAFolderNoPictureIsServed) {
  Start("");
  EXPECT_EQ(client_->Get("/_map.png?map=c1a0")->status, 404);
}

}  // namespace
}  // namespace reportlib

namespace reportlib {
namespace {

TEST(ReportMapPlaces, OtherPlaceFieldsIndexThePlacesAnew) {
  testing::TempDir dir;
  const std::string path = dir.File("library.db");
  {
    SqliteReportStore store(path);
    // G1 has a full place under both sets of names. G2 has no vZ, and its px is no number. G3's
    // infinite vX gives no place.
    store.Store({"{G1}", "D", "J", "e", "vMap=c1a0&vX=1&vY=2&vZ=3&level=t0a0&px=5&py=6"});
    store.Store({"{G2}", "D", "J", "e", "vMap=c1a0&vX=1e3&vY=-2.5&level=t0a0&px=x&py=6"});
    store.Store({"{G3}", "D", "J", "e", "vMap=c1a0&vX=inf&vY=2&vZ=3"});
    const auto places = store.Places(ReportFilter(), "c1a0");
    ASSERT_EQ(places.size(), 2u);
    // Exponent notation is read as a number: 1e3 is 1000.
    EXPECT_EQ(places[1].x, 1000);
    EXPECT_EQ(places[1].y, -2.5);
    EXPECT_FALSE(places[1].has_z);
    EXPECT_TRUE(store.Places(ReportFilter(), "t0a0").empty());
  }
  GroupRules rules;
  // From here a report's map is read from level and its coordinates from px, py and pz. The first
  // store was closed at the end of its block, so this one opens a file indexed under other rules.
  rules.place = LaunchFields{"level", "px", "py", "pz"};
  SqliteReportStore store(path, kDefaultCodePage, rules);
  // The places may still be indexed anew after the constructor returns; asking earlier could find
  // them half done.
  store.WaitForIndex();
  const auto places = store.Places(ReportFilter(), "t0a0");
  // Only G1 is left: G2 names t0a0 too, but its px is "x". G1 has no pz and is placed all the
  // same.
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].sequence, 1);
  EXPECT_EQ(places[0].x, 5);
  EXPECT_TRUE(store.Places(ReportFilter(), "c1a0").empty());
  // An erased report leaves the map too.
  EXPECT_EQ(store.Erase(EraseScope::Report(1)), 1);
  EXPECT_TRUE(store.Places(ReportFilter(), "t0a0").empty());
}

}  // namespace
}  // namespace reportlib
