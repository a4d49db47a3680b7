/*
 * Shows where on a game map the filtered reports lie, as a page or as JSON, and serves the
 * studio's background picture for it. The map handler gets a count and the places from the store,
 * looks for a picture's bounds, and lays the places out with them. When there are bounds, the page
 * links to the picture, which the browser then fetches through the second handler. Both build file
 * paths from a name in the request, so both test it with IsMapPictureName first.
 */
#include "routes/MapRoutes.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "render/LibraryPages.h"
#include "render/ReportExport.h"
#include "render/ReportMap.h"
#include "routes/RouteParams.h"

namespace reportlib {
namespace {

// A picture larger than this is not a map's picture.
constexpr std::streamoff kMaxPicture = 32 << 20;

// Finds the size by seeking to the end, so a file that is too large is refused before any of it is
// loaded. Exactly 33,554,432 bytes (32 << 20) still passes; a failed tellg gives -1 and is
// refused.
bool ReadWholeFile(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0 || size > kMaxPicture) return false;
  file.seekg(0);
  contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return static_cast<bool>(file) || file.eof();
}

// The studio's picture of `map`: its bounds when both files are there and
// the bounds are well-formed.
std::optional<MapBounds> PictureBounds(const RouteContext& context, const std::string& map) {
  // The name has to be tested before it is joined to the folder: a name such as "../x" would
  // otherwise lead out of it.
  if (context.map_images.empty() || !IsMapPictureName(map)) return std::nullopt;
  const std::string base = context.map_images + "/" + map;
  std::string json;
  MapBounds bounds;
  // The picture is only opened here to see that it exists; its bytes are read when the browser
  // asks for them.
  if (!std::ifstream(base + ".png") || !ReadWholeFile(base + ".json", json) ||
      !ReadMapBounds(json, bounds)) {
    return std::nullopt;
  }
  return bounds;
}

}  // namespace

bool IsMapPictureName(const std::string& map) {
  // The leading dot rules out "." and "..", and the loop rules out path separators. So "a..b"
  // passes as a plain file name, while "../b" and "a/b" do not.
  if (map.empty() || map.size() > 64 || map[0] == '.') return false;
  for (char c : map) {
    // Spelled-out ranges, unlike std::isalnum, do not depend on the locale and refuse every byte
    // outside ASCII.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

void HandleMap(const HttpRequest& request, HttpResponse& response, const RouteContext& context) {
  ReportFilter filter;
  if (!RequestFilter(request, response, filter)) return;
  if (request.get_param_value_count("map") != 1 || request.get_param_value("map").empty()) {
    return BadParameters(response, "name one map=NAME");
  }
  const std::string map = request.get_param_value("map");
  const LaunchFields& launch = context.launch;
  // The count takes in reports on the map that have no position, so it can exceed the places: of
  // 10 reports with 7 positions, JSON says "count":10 and "placed":7.
  const ReportFilter on_map = filter.With({launch.map, FieldCondition::Match::kIs, map});
  const int64_t count = context.store->Count(on_map);
  const auto places = context.store->Places(filter, map);
  const std::optional<MapBounds> picture = PictureBounds(context, map);
  const MapLayout layout = LayOutMap(places, picture);
  if (WantsJson(request)) {
    return response.set_content("{\"map\":" + JsonString(map) +
                                    ",\"count\":" + std::to_string(count) +
                                    ",\"placed\":" + std::to_string(places.size()) + "," +
                                    MapJsonFields(layout) + "}\n",
                                kJsonType);
  }
  // A report's page keeps the map's filter: previous and next stay on the map.
  const std::string back = FilterQuery(on_map);
  // Holds `back` by reference, so the link function must not be kept after this handler returns.
  const auto link = [&back](int64_t sequence) {
    return "/_report?id=" + std::to_string(sequence) + "&" + back;
  };
  // Asks the filter as the request gave it: `on_map` always has the map's condition and would
  // never count as empty.
  MapPageView view{map, back, !filter.IsEmpty(), count, static_cast<int64_t>(places.size()),
                    launch, layout};
  if (picture) view.picture_url = "/_map.png?map=" + QueryEncode(map);
  response.set_content(RenderMapPage(view, link), kHtmlType);
}

void HandleMapPicture(const HttpRequest& request, HttpResponse& response,
                      const RouteContext& context) {
  const std::string map = request.get_param_value("map");
  std::string png;
  // One answer covers a bad name, no folder and a missing or oversized file. The bounds file is
  // not needed here, though the map page links a picture only when it has one.
  if (request.get_param_value_count("map") != 1 || context.map_images.empty() ||
      !IsMapPictureName(map) || !ReadWholeFile(context.map_images + "/" + map + ".png", png)) {
    return AnswerLine(response, 404, "no picture of this map");
  }
  response.set_content(std::move(png), "image/png");
}

}  // namespace reportlib
