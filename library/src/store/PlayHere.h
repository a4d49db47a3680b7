// "Play here": the launch-request title that sends a designer's gateway into
// the game at the spot a report names. The report's map and coordinates come
// from four of its fields (--launch-fields MAP,X,Y,Z). A title is offered only
// when the gateway would start exactly that spot from it: the map passes the
// gateway's own map rule (launcher/core/LaunchRules, the same file the gateway
// builds) and reads back whole from the title, and the coordinates are three
// plain decimal numbers. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "store/ReportFields.h"

namespace reportlib {

struct LaunchFields {
  std::string map = "vMap";
  std::string x = "vX";
  std::string y = "vY";
  std::string z = "vZ";
};

// "MAP,X,Y,Z": four field names, none empty. False when the text is not that.
bool ReadLaunchFields(const std::string& text, LaunchFields& fields);

// "LAUNCHMAPXYZ:<map>|<x>,<y>,<z>" for a report with these fields, or "" when
// the report names no place the gateway can start. A map given with a folder
// ("maps/c1a0") is named as the gateway starts it ("c1a0").
std::string PlayTitle(const std::vector<ReportField>& fields, const LaunchFields& launch);

// A coordinate as the title carries it: an optional sign, digits with at most
// one decimal point, an optional exponent; within single precision's range.
bool IsPlainNumber(const std::string& text);

}  // namespace reportlib
