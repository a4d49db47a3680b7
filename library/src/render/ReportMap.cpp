/*
 * Places reports on a map and gives the result as an SVG drawing inside a page or as JSON.
 * LayOutMap comes first: it settles the bounds, the range of z and whether reports are drawn one
 * by one as dots or gathered into cells. MapSvg and MapJsonFields then read the same MapLayout and
 * decide nothing anew, and RenderMapPage words its summary from it too. Within the drawing, a
 * Frame made from the bounds turns world coordinates into drawing coordinates. ReadMapBounds reads
 * bounds from JSON text into the type that LayOutMap takes for a picture.
 */
#include "render/ReportMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "render/ReportExport.h"

namespace reportlib {
namespace {

constexpr double kMaxSide = 800;  // the plot's longer side
constexpr double kMargin = 44;    // room left and below for the axes' numbers
constexpr double kTop = 8;

std::string Fixed(double value, const char* format = "%.1f") {
  char text[40];
  // Text beyond 39 characters is cut by snprintf and does not overrun the buffer.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The same numbers as drawing markup.
Html SvgFixed(double value, const char* format = "%.1f") { return Html::Raw(Fixed(value, format)); }
Html SvgCoordinate(double value) { return Html::Raw(Coordinate(value)); }

double Span(double low, double high) { return high - low; }

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about eight.
double GridStep(double span) {
  // A span of 1024 gives a rough step of 128 and a power of 100; 100 is too small, so the step is
  // 200. A rough step of 700 is above 5 * 100 and falls through to 1000. The span must be above 0
  // for the logarithm to be finite.
  const double rough = span / 8;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (power * factor >= rough) return power * factor;
  }
  return power * 10;
}

// Where the world's bounds land in the picture, and back.
struct Frame {
  MapBounds bounds;
  double scale = 1;
  double width = 0, height = 0;  // the plot's
  // The margin on the left leaves room for the numbers of the y axis.
  double X(double x) const { return kMargin + (x - bounds.min_x) * scale; }
  // World y grows upwards and SVG y downwards, so the distance is taken from max_y: the highest
  // world y lands at kTop.
  double Y(double y) const { return kTop + (bounds.max_y - y) * scale; }
};

Frame FrameOf(const MapBounds& bounds) {
  Frame frame;
  frame.bounds = bounds;
  // One scale serves both axes, so shapes keep their proportions. Bounds of 2000 by 1000 give a
  // scale of 0.4 and a plot of 800 by 400. The longer side must not be 0.
  frame.scale = kMaxSide / std::max(Span(bounds.min_x, bounds.max_x), Span(bounds.min_y, bounds.max_y));
  frame.width = Span(bounds.min_x, bounds.max_x) * frame.scale;
  frame.height = Span(bounds.min_y, bounds.max_y) * frame.scale;
  return frame;
}

// Blue for the lowest z, red for the highest; grey without a z.
Html ZColour(const MapLayout& layout, bool has_z, double z) {
  if (!has_z || !layout.has_z) return "#777";
  // When all z are equal there is no range to divide by, and the middle of the scale is used.
  // Otherwise, with z from 0 to 200, a z of 50 has a share of 0.25 and a hue of 180.
  const double share =
      layout.max_z > layout.min_z ? (z - layout.min_z) / (layout.max_z - layout.min_z) : 0.5;
  return "hsl(" + SvgFixed(240 - 240 * share, "%.0f") + ",80%,45%)";
}

Html Grid(const Frame& frame) {
  const MapBounds& b = frame.bounds;
  Html svg = "<g class=\"grid\">";
  // Taken from the longer side and used for both axes, which makes the grid square.
  const double step = GridStep(std::max(Span(b.min_x, b.max_x), Span(b.min_y, b.max_y)));
  // Starts at the first multiple of the step inside the bounds, so the lines carry round numbers:
  // from -512 to 512 with a step of 200 they stand at -400, -200, 0, 200 and 400.
  for (double x = std::ceil(b.min_x / step) * step; x <= b.max_x; x += step) {
    svg += "<line x1=\"" + SvgFixed(frame.X(x)) + "\" x2=\"" + SvgFixed(frame.X(x)) + "\" y1=\"" +
           SvgFixed(kTop) + "\" y2=\"" + SvgFixed(kTop + frame.height) + "\"/><text x=\"" +
           SvgFixed(frame.X(x)) + "\" y=\"" + SvgFixed(kTop + frame.height + 16) +
           "\" text-anchor=\"middle\">" + SvgCoordinate(x) + "</text>";
  }
  for (double y = std::ceil(b.min_y / step) * step; y <= b.max_y; y += step) {
    svg += "<line x1=\"" + SvgFixed(kMargin) + "\" x2=\"" + SvgFixed(kMargin + frame.width) +
           "\" y1=\"" + SvgFixed(frame.Y(y)) + "\" y2=\"" + SvgFixed(frame.Y(y)) +
           "\"/><text x=\"" + SvgFixed(kMargin - 4) + "\" y=\"" + SvgFixed(frame.Y(y) + 4) +
           "\" text-anchor=\"end\">" + SvgCoordinate(y) + "</text>";
  }
  // Unfilled, since it is drawn after the lines and would otherwise cover them.
  svg += "</g><rect class=\"frame\" x=\"" + SvgFixed(kMargin) + "\" y=\"" + SvgFixed(kTop) +
         "\" width=\"" + SvgFixed(frame.width) + "\" height=\"" + SvgFixed(frame.height) +
         "\" fill=\"none\"/>";
  return svg;
}

// The title shown on hovering carries the exact position, and z only when the place has one.
Html Dot(const MapLayout& layout, const Frame& frame, const ReportPlace& place,
         const std::function<std::string(int64_t)>& link) {
  return "<a href=\"" + Text(link(place.sequence)) + "\"><circle cx=\"" +
         SvgFixed(frame.X(place.x)) + "\" cy=\"" + SvgFixed(frame.Y(place.y)) +
         "\" r=\"4\" fill=\"" + ZColour(layout, place.has_z, place.z) + "\"><title>#" +
         Number(place.sequence) + " (" + SvgCoordinate(place.x) + ", " + SvgCoordinate(place.y) +
         (place.has_z ? ", " + SvgCoordinate(place.z) : Html()) + ")</title></circle></a>";
}

// Opacity runs from just above 0.2 to 1, the latter for the fullest cell. With 1000 as the most, a
// cell of one report gets about 0.28. The caller passes a most of at least 1, so the divisor is
// not 0.
Html Cell(const Frame& frame, const MapCell& cell, int64_t most,
          const std::function<std::string(int64_t)>& link) {
  // Shaded by the logarithm of its count: one report is still seen beside a thousand.
  const double shade =
      0.2 + 0.8 * std::log1p(static_cast<double>(cell.count)) / std::log1p(static_cast<double>(most));
  // SVG places a rectangle by its top left corner, which is the area's smallest x and largest y.
  // For the same reason the height below is the lower edge minus the upper one, which comes out
  // positive.
  const double x = frame.X(cell.area.min_x), y = frame.Y(cell.area.max_y);
  return "<a href=\"" + Text(link(cell.newest)) + "\"><rect x=\"" + SvgFixed(x) + "\" y=\"" +
         SvgFixed(y) + "\" width=\"" + SvgFixed(frame.X(cell.area.max_x) - x) + "\" height=\"" +
         SvgFixed(frame.Y(cell.area.min_y) - y) + "\" fill=\"#c0392b\" fill-opacity=\"" +
         SvgFixed(shade, "%.2f") + "\"><title>" + Number(cell.count) +
         (cell.count == 1 ? " report" : " reports") + ", newest #" + Number(cell.newest) +
         "</title></rect></a>";
}

// Skips blanks in `text` from `at`.
void SkipBlanks(const std::string& text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                              text[at] == '\r')) {
    ++at;
  }
}

// Looks for the quoted name in the text instead of parsing the JSON, and so refuses a name that
// occurs twice, as it could not tell which one counts. The value may have been written even when
// this returns false.
bool ReadBound(const std::string& json, const std::string& name, double& value) {
  const std::string key = "\"" + name + "\"";
  size_t at = json.find(key);
  if (at == std::string::npos || json.find(key, at + 1) != std::string::npos) return false;
  at += key.size();
  SkipBlanks(json, at);
  if (at >= json.size() || json[at] != ':') return false;
  ++at;
  SkipBlanks(json, at);
  const char* start = json.c_str() + at;
  char* end = nullptr;
  // The string's closing zero stops strtod at the end of the text. A quoted number fails, as
  // nothing is converted.
  value = std::strtod(start, &end);
  // strtod also accepts "inf" and "nan" and turns an overflow into infinity; such a bound would
  // spoil the scale.
  return end != start && std::isfinite(value);
}

}  // namespace

// The order of the steps matters: the bounds have to be final before the cells are cut from them.
MapLayout LayOutMap(const std::vector<ReportPlace>& places,
                    const std::optional<MapBounds>& picture) {
  MapLayout layout;
  for (const ReportPlace& place : places) {
    if (!place.has_z) continue;
    // has_z is still false at the first place with a z, which therefore sets both ends of the
    // range; later ones widen it.
    layout.min_z = layout.has_z ? std::min(layout.min_z, place.z) : place.z;
    layout.max_z = layout.has_z ? std::max(layout.max_z, place.z) : place.z;
    layout.has_z = true;
  }
  if (picture) {
    // Used without a margin, because MapSvg stretches the picture over exactly these bounds and
    // the marks would shift against it.
    layout.bounds = *picture;
  } else if (places.empty()) {
    // Without places there is nothing to measure, so a square of 1024 around the origin gives the
    // grid a size.
    layout.bounds = {-512, -512, 512, 512};
  } else {
    MapBounds& b = layout.bounds;
    b = {places.front().x, places.front().y, places.front().x, places.front().y};
    for (const ReportPlace& place : places) {
      b.min_x = std::min(b.min_x, place.x);
      b.max_x = std::max(b.max_x, place.x);
      b.min_y = std::min(b.min_y, place.y);
      b.max_y = std::max(b.max_y, place.y);
    }
    // A margin, and room around a single spot.
    const double pad = std::max({Span(b.min_x, b.max_x), Span(b.min_y, b.max_y), 128.0}) * 0.05;
    // The pad is a twentieth of the longer side, but at least 6.4. A single spot at (100, 200)
    // gets bounds from 93.6 to 106.4 and from 193.6 to 206.4, which keeps the scale finite; a
    // spread of 2000 gets 100 on each side.
    b = {b.min_x - pad, b.min_y - pad, b.max_x + pad, b.max_y + pad};
  }
  if (places.size() <= kMaxDots) {
    layout.dots = places;
    return layout;
  }
  layout.thinned = true;
  const MapBounds& b = layout.bounds;
  // Cells are square: the longer side is cut into kCellsAcross, and the shorter one gets as many
  // of that size as it needs.
  const double side = std::max(Span(b.min_x, b.max_x), Span(b.min_y, b.max_y)) / kCellsAcross;
  // Holds only cells with a report in them. Being ordered by row and then column, it gives the
  // same sequence of cells whatever the order of the places.
  std::map<std::pair<int64_t, int64_t>, MapCell> cells;
  for (const ReportPlace& place : places) {
    // Rounds down rather than towards zero, since a place can lie outside a picture's bounds: -0.5
    // belongs to column -1, and a plain cast would add it to column 0.
    const int64_t column = static_cast<int64_t>(std::floor((place.x - b.min_x) / side));
    const int64_t row = static_cast<int64_t>(std::floor((place.y - b.min_y) / side));
    MapCell& cell = cells[{row, column}];
    // The first report in a cell also fixes its area; later ones only raise the count.
    if (cell.count++ == 0) {
      cell.area = {b.min_x + column * side, b.min_y + row * side, b.min_x + (column + 1) * side,
                   b.min_y + (row + 1) * side};
    }
    // The highest sequence number is taken as the newest, so the order of the places does not
    // matter.
    cell.newest = std::max(cell.newest, place.sequence);
  }
  for (auto& [key, cell] : cells) layout.cells.push_back(cell);
  return layout;
}

Html MapSvg(const MapLayout& layout, const std::string& picture_url,
            const std::function<std::string(int64_t)>& report_link) {
  const Frame frame = FrameOf(layout.bounds);
  // Adds room around the plot: the margin on the left, and 24 below, where the numbers of the x
  // axis stand 16 under the frame. A plot of 800 by 400 gives a viewBox of 852 by 432.
  Html svg = "<svg id=\"map\" viewBox=\"0 0 " + SvgFixed(kMargin + frame.width + 8) + " " +
             SvgFixed(kTop + frame.height + 24) +
             "\" role=\"img\" aria-label=\"Reports on the map\">";
  // SVG paints in document order, so the picture or the grid comes first and the marks lie on top,
  // where they can be seen and clicked.
  if (!picture_url.empty()) {
    // The picture's own proportions are given up so that its corners meet the corners of the
    // bounds, on which the marks' positions rest.
    svg += "<image href=\"" + Text(picture_url) + "\" x=\"" + SvgFixed(kMargin) + "\" y=\"" +
           SvgFixed(kTop) + "\" width=\"" + SvgFixed(frame.width) + "\" height=\"" +
           SvgFixed(frame.height) + "\" preserveAspectRatio=\"none\"/>";
    svg += "<rect class=\"frame\" x=\"" + SvgFixed(kMargin) + "\" y=\"" + SvgFixed(kTop) +
           "\" width=\"" + SvgFixed(frame.width) + "\" height=\"" + SvgFixed(frame.height) +
           "\" fill=\"none\"/>";
  } else {
    svg += Grid(frame);
  }
  svg += "<g class=\"marks\">";
  if (layout.thinned) {
    // The fullest cell sets the scale of the shading, so a shade compares cells within one drawing
    // and not between two.
    int64_t most = 1;
    for (const MapCell& cell : layout.cells) most = std::max(most, cell.count);
    for (const MapCell& cell : layout.cells) svg += Cell(frame, cell, most, report_link);
  } else {
    for (const ReportPlace& place : layout.dots) svg += Dot(layout, frame, place, report_link);
  }
  return svg + "</g></svg>";
}

std::string RenderMapPage(const MapPageView& view,
                          const std::function<std::string(int64_t)>& report_link) {
  const MapLayout& layout = view.layout;
  const LaunchFields& launch = view.launch;
  // The summary tells the reports on the map from those with a place, as only the latter can be
  // drawn. With 12 reports, a filter and 9 places it begins "12 reports match on this map; 9 with
  // a place".
  const Html html =
      PageHead("Map " + view.map + " \xE2\x80\x93 Central report library") +
      "<body>\n<header><p><a id=\"reports\" href=\"" + Text("/?" + view.back) +
      "\">\xE2\x86\x90 The reports of this map</a></p><h1>Map " + Text(view.map) +
      "</h1></header>\n<main>\n<p class=\"summary\"><span id=\"matching\">" +
      Number(view.count) + "</span> " + (view.count == 1 ? "report" : "reports") +
      (view.filtered ? " match" : "") + " on this map; <span id=\"placed\">" +
      Number(view.placed) + "</span> with a place (" + Text(launch.x) + ", " + Text(launch.y) +
      ", " + Text(launch.z) + "), drawn as " +
      (layout.thinned ? Number(layout.cells.size()) +
                            " cells shaded by how many reports each holds (each links to its "
                            "newest report)"
                      : "dots coloured by " + Text(launch.z) +
                            ", blue lowest, red highest (each links to its report)") +
      ".</p>\n<figure class=\"chart map\">" + MapSvg(layout, view.picture_url, report_link) +
      "</figure>\n</main>\n</body></html>\n";
  return html.str();
}

// Gives members without the braces around them, so the caller can put its own beside them and has
// to close the object.
std::string MapJsonFields(const MapLayout& layout) {
  const MapBounds& b = layout.bounds;
  std::string json = "\"bounds\":{\"min_x\":" + Coordinate(b.min_x) +
                     ",\"min_y\":" + Coordinate(b.min_y) + ",\"max_x\":" + Coordinate(b.max_x) +
                     ",\"max_y\":" + Coordinate(b.max_y) +
                     "},\"thinned\":" + (layout.thinned ? "true" : "false");
  // The name of the list follows the flag: a reader finds "cells" when thinned is true and "dots"
  // when it is false.
  if (layout.thinned) {
    json += ",\"cells\":[";
    for (size_t i = 0; i < layout.cells.size(); ++i) {
      const MapCell& cell = layout.cells[i];
      json += std::string(i ? "," : "") + "{\"min_x\":" + Coordinate(cell.area.min_x) +
              ",\"min_y\":" + Coordinate(cell.area.min_y) +
              ",\"max_x\":" + Coordinate(cell.area.max_x) +
              ",\"max_y\":" + Coordinate(cell.area.max_y) +
              ",\"count\":" + std::to_string(cell.count) +
              ",\"newest\":" + std::to_string(cell.newest) + "}";
    }
  } else {
    json += ",\"dots\":[";
    for (size_t i = 0; i < layout.dots.size(); ++i) {
      const ReportPlace& place = layout.dots[i];
      // A place without a z gets null, which keeps it apart from a z of 0.
      json += std::string(i ? "," : "") + "{\"id\":" + std::to_string(place.sequence) +
              ",\"x\":" + Coordinate(place.x) + ",\"y\":" + Coordinate(place.y) +
              ",\"z\":" + (place.has_z ? Coordinate(place.z) : "null") + "}";
    }
  }
  return json + "]";
}

// Checks the opening brace and the four bounds and leaves the rest of the text unread, so other
// members do no harm.
bool ReadMapBounds(const std::string& json, MapBounds& bounds) {
  size_t at = 0;
  SkipBlanks(json, at);
  if (at >= json.size() || json[at] != '{') return false;
  // Filled apart from the caller's bounds, which stay as they were on every failure.
  MapBounds read;
  if (!ReadBound(json, "min_x", read.min_x) || !ReadBound(json, "min_y", read.min_y) ||
      !ReadBound(json, "max_x", read.max_x) || !ReadBound(json, "max_y", read.max_y)) {
    return false;
  }
  // Both sides need a length above 0, because the scale and the grid step are worked out from
  // them.
  if (!(read.max_x > read.min_x) || !(read.max_y > read.min_y)) return false;
  bounds = read;
  return true;
}

}  // namespace reportlib
