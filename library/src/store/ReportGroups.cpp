/*
 * Works out which group a report belongs to. GroupKeyOf builds a text key from the configured
 * fields and reads the report's place where it has one; WithinRadius then tells whether that place
 * lies near enough to a group's. ReadGroupFields parses the list of field names the key is built
 * from.
 */
#include "store/ReportGroups.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "store/ReportFields.h"
#include "text/Json.h"

namespace reportlib {
namespace {

// A number as a report field gives it: the whole text, finite.
bool ReadCoordinate(const std::string& text, double& value) {
  // On empty text strtod stops where it began, which is also the end, so the check below would
  // accept it as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

bool ReadGroupFields(const std::string& text, std::vector<std::string>& fields) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos
                                                                          : comma - from);
    // insert reports a repeated name through `second`. Empty text gives one empty name and is
    // refused too.
    if (name.empty() || !seen.insert(name).second) return false;
    names.push_back(name);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  fields = names;
  return true;
}

GroupKey GroupKeyOf(const StoreQuery& text, const GroupRules& rules) {
  const std::vector<ReportField> fields = ReportFieldsOf(text.report);
  GroupKey group;
  group.key = "[";
  for (const std::string& name : rules.fields) {
    std::string value;
    FindField(fields, name, value);  // missing: empty
    // Names and values alternate in the order of rules.fields, so changing that order changes
    // every key made from two or more fields. The opening bracket alone has size 1, hence no comma
    // before the first pair.
    group.key += (group.key.size() > 1 ? "," : "") + JsonString(name) + "," + JsonString(value);
    group.values.push_back(value);
  }
  group.key += "]";
  std::string x, y, z;
  // x and y are required. z may be missing, but one that is present and unreadable means no place.
  // A failure halfway can leave place[0] already set, so read `place` only when has_place is true.
  group.has_place = FindField(fields, rules.place.x, x) && ReadCoordinate(x, group.place[0]) &&
                    FindField(fields, rules.place.y, y) && ReadCoordinate(y, group.place[1]) &&
                    (!FindField(fields, rules.place.z, z) || ReadCoordinate(z, group.place[2]));
  return group;
}

bool WithinRadius(const GroupRules& rules, const double place[3], const double group_place[3],
                  double& squared_distance) {
  const double dx = group_place[0] - place[0];
  const double dy = group_place[1] - place[1];
  const double dz = group_place[2] - place[2];
  // Comparing squares spares the root: with radius 5, offsets 3, 4 and 0 give 25, which is just
  // within. The distance is set even when the answer is false.
  squared_distance = dx * dx + dy * dy + dz * dz;
  return squared_distance <= rules.radius * rules.radius;
}

}  // namespace reportlib
