// The map of a game map's reports (ReportMap.h):
//   /_map?map=NAME       the map page, following ReportFilter's parameters;
//                        format=json: {"map", "count" (reports that pass on
//                        the map), "placed" (those with a place), "bounds",
//                        "thinned", "dots" or "cells"}
//   /_map.png?map=NAME   the studio's picture of the map, from the folder of
//                        --map-images only (NAME.png beside NAME.json, its
//                        bounds), by a name that cannot leave that folder
// The map's field and the place's fields are the launch fields (PlayHere.h).
#pragma once

#include <string>

#include "routes/LibraryRoutes.h"

namespace reportlib {

void HandleMap(const HttpRequest& request, HttpResponse& response, const RouteContext& context);
void HandleMapPicture(const HttpRequest& request, HttpResponse& response,
                      const RouteContext& context);

// A map name that names a file in the pictures' folder: letters, digits,
// '_', '-' and '.', not starting with '.', at most 64 bytes.
bool IsMapPictureName(const std::string& map);

}  // namespace reportlib
