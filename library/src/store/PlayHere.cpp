/*
 * Builds the launch title for a report's spot and returns "" as soon as a step fails. PlayTitle
 * looks up the four configured fields, checks the coordinates with IsPlainNumber, reduces the map
 * to the name the game starts, and finally parses its own title with the gateway's reader to see
 * that nothing changed on the way.
 */
#include "store/PlayHere.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Exception.h"
#include "launcher/core/LaunchRules.h"

namespace reportlib {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ReadLaunchFields(const std::string& text, LaunchFields& fields) {
  // Starting with one empty name makes each comma open the next one, so "a,b,c," gives four names,
  // the last of them empty, and is refused.
  std::vector<std::string> names(1);
  for (char c : text) {
    if (c == ',') {
      names.emplace_back();
    } else {
      names.back() += c;
    }
  }
  if (names.size() != 4) return false;
  for (const std::string& name : names) {
    if (name.empty()) return false;
  }
  // Written only once all the checks have passed, so a refused text leaves the caller's fields as
  // they were.
  fields = {names[0], names[1], names[2], names[3]};
  return true;
}

// The form is scanned by hand because strtod alone would also take leading spaces, "inf", "nan"
// and hexadecimal.
bool IsPlainNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." and "-" do not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != text.size()) return false;
  // Beyond single precision the game would be sent to infinity.
  const double value = std::strtod(text.c_str(), nullptr);
  // "1e39" is finite as a double but above FLT_MAX (about 3.4e38), so it is refused; "1e999"
  // already overflows to infinity in strtod.
  return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

std::string PlayTitle(const std::vector<ReportField>& fields, const LaunchFields& launch) {
  std::string map, x, y, z;
  if (!FindField(fields, launch.map, map) || !FindField(fields, launch.x, x) ||
      !FindField(fields, launch.y, y) || !FindField(fields, launch.z, z)) {
    return std::string();
  }
  if (!IsPlainNumber(x) || !IsPlainNumber(y) || !IsPlainNumber(z)) return std::string();
  // DropMapFolder works on a character buffer in place, so the map is copied into one with its own
  // closing NUL.
  std::vector<char> game_map(map.begin(), map.end());
  game_map.push_back('\0');
  DropMapFolder(game_map.data());
  if (!IsSingleWordMap(game_map.data())) return std::string();
  const std::string coordinates = x + "," + y + "," + z;
  const std::string title = std::string(kLaunchRequestMarker) + game_map.data() + "|" + coordinates;
  // The gateway must read back exactly this map and these coordinates: a '|'
  // inside the map, or a part too long for its buffer, would start elsewhere.
  try {
    const LaunchRequest read = ReadLaunchRequestTitle(title);
    if (read.map != game_map.data() || read.coordinates != coordinates) return std::string();
  } catch (const Exception&) {
    return std::string();
  }
  return title;
}

}  // namespace reportlib
