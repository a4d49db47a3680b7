// Groups of reports: every report belongs to one group, decided when it is
// stored and never changed. Reports with equal values of the group fields
// (a missing field counts as empty) whose place lies within the radius of a
// group's first report join that group; the nearest group wins when several
// fit, and a report exactly at the radius joins. A radius of 0 ignores the
// place; a report that names no place joins the group of its fields that has
// none. The place is the report's x, y and (when given) z fields, as
// --launch-fields names them.
//
// This header holds the rules and what a report brings to its group (pure
// functions); each store keeps the groups in its own tables
// (sqlite/GroupTables.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/PlayHere.h"
#include "text/QueryParsing.h"

namespace reportlib {

struct GroupRules {
  std::vector<std::string> fields = {"vType", "vMap"};
  double radius = 256;  // game units; 0 ignores the place
  LaunchFields place;   // x, y, z name the place
};

// "A,B,C": field names, none empty, no repeats. False when the text is not that.
bool ReadGroupFields(const std::string& text, std::vector<std::string>& fields);

// What decides a report's group: its key (the group fields' names and values
// as one JSON array, a missing field empty), the values in the rules' order,
// and its place when the report names one (x and y plain finite numbers, z
// too when given, else 0).
struct GroupKey {
  std::string key;
  std::vector<std::string> values;
  bool has_place = false;
  double place[3] = {0, 0, 0};
};
GroupKey GroupKeyOf(const StoreQuery& text, const GroupRules& rules);

// Whether a group whose first report lies at `group_place` takes a report at
// `place` under `rules`, and how far it is (squared, to compare candidates:
// the nearest wins, the oldest among equally near ones).
bool WithinRadius(const GroupRules& rules, const double place[3], const double group_place[3],
                  double& squared_distance);

}  // namespace reportlib
