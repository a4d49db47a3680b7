// The map of one game map's reports: each report with a place drawn where it
// was made, on the server as inline SVG like the charts (ReportCharts.h), so
// the page needs nothing from elsewhere. x runs right, y up (the game's own
// axes); z is the dot's colour, from blue (lowest) to red (highest). Each
// dot links to its report. Beyond kMaxDots places the map is thinned into
// square cells, each shaded by how many reports it holds and linked to its
// newest one, so that a map of 100 000 reports stays a few hundred KB.
// A studio's picture of the map, with its world bounds, lies under the dots;
// without one the axes and a grid are drawn. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/Html.h"
#include "store/PlayHere.h"
#include "store/ReportStore.h"

namespace reportlib {

constexpr size_t kMaxDots = 3000;
constexpr int kCellsAcross = 48;

// The part of the game's world a map shows.
struct MapBounds {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// A square of the world and the reports in it (a thinned map).
struct MapCell {
  MapBounds area;
  int64_t count = 0;
  int64_t newest = 0;  // its newest report's number
};

struct MapLayout {
  MapBounds bounds;
  bool thinned = false;
  std::vector<ReportPlace> dots;  // when not thinned: every place
  std::vector<MapCell> cells;     // when thinned: the cells that hold reports
  double min_z = 0, max_z = 0;
  bool has_z = false;
};

// Lays the places out within `picture` (the studio's bounds) or, without
// one, within the places' own extent with a margin.
MapLayout LayOutMap(const std::vector<ReportPlace>& places,
                    const std::optional<MapBounds>& picture);

// The figure: `report_link(sequence)` is a report's page, `picture_url` the
// background's URL ("" for the axes and grid).
Html MapSvg(const MapLayout& layout, const std::string& picture_url,
            const std::function<std::string(int64_t)>& report_link);

// The layout as JSON: "bounds", "thinned", and "dots" ({"id","x","y","z"})
// or "cells" ({"min_x","min_y","max_x","max_y","count","newest"}).
std::string MapJsonFields(const MapLayout& layout);

// What the map's page shows.
struct MapPageView {
  std::string map;
  std::string back;           // the filter query of the map's reports (links keep it)
  bool filtered = false;      // the reports are filtered beyond the map
  int64_t count = 0;          // the reports on the map that pass
  int64_t placed = 0;         // those with a place
  LaunchFields launch;        // the map's and the place's fields
  MapLayout layout;
  std::string picture_url = {};  // the studio's picture; "": none
};

// The page of a map's reports (/_map): its summary and the figure.
std::string RenderMapPage(const MapPageView& view,
                          const std::function<std::string(int64_t)>& report_link);

// Reads a map's bounds file: a JSON object with the numbers "min_x",
// "min_y", "max_x" and "max_y" (max above min); false otherwise.
bool ReadMapBounds(const std::string& json, MapBounds& bounds);

}  // namespace reportlib
