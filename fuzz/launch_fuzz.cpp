// A launch-request title, read as the launcher reads it, up to the game's
// command line and the goto.cfg line. The command line is the fixed
// parameters, then at most " +map <map>" where the map holds printable ASCII
// only, with no "..", no '-' first and none of '"', ';', '\\', '+': never a
// console command separator, control byte, quote, white space, a path out of
// the maps folder or a second '+' command. The goto.cfg line is "goto X Y Z"
// and one CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/Exception.h"
#include "fuzz/FuzzCheck.h"
#include "launcher/core/LaunchRules.h"

namespace {

bool IsMapCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte > ' ' && byte < 0x7F && c != '"' && c != ';' && c != '\\' && c != '+';
}

void CheckParameters(const std::string& parameters, const std::string& title) {
  const std::string fixed = kFixedGameParameters;
  FUZZ_CHECK(parameters.compare(0, fixed.size(), fixed) == 0, fuzz::Show(parameters));
  if (parameters.size() == fixed.size()) return;
  const std::string rest = parameters.substr(fixed.size());
  const std::string map_switch = " +map ";
  FUZZ_CHECK(rest.compare(0, map_switch.size(), map_switch) == 0, fuzz::Show(parameters));
  const std::string map = rest.substr(map_switch.size());
  const std::string why = fuzz::Show(title) + " -> " + fuzz::Show(parameters);
  FUZZ_CHECK(!map.empty() && map[0] != '-', why);
  for (char c : map) FUZZ_CHECK(IsMapCharacter(c), why);
  FUZZ_CHECK(map.find("..") == std::string::npos, why);
  FUZZ_CHECK(parameters.size() < kParameterBufferSize, why);
}

bool IsNumberText(const std::string& text) {
  if (text == "nan" || text == "-nan" || text == "inf" || text == "-inf") return true;
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == i || dot + 7 != text.size()) return false;
  for (; i < text.size(); ++i) {
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

void CheckGotoLine(const std::string& line, const std::string& coordinates) {
  const std::string why = fuzz::Show(coordinates) + " -> " + fuzz::Show(line);
  FUZZ_CHECK(line.size() > 7 && line.compare(0, 5, "goto ") == 0, why);
  FUZZ_CHECK(line.compare(line.size() - 2, 2, "\r\n") == 0, why);
  std::string body = line.substr(5, line.size() - 7);
  for (int k = 0; k < 3; ++k) {
    const size_t space = body.find(' ');
    FUZZ_CHECK((space == std::string::npos) == (k == 2), why);
    FUZZ_CHECK(IsNumberText(body.substr(0, space)), why);
    body = space == std::string::npos ? "" : body.substr(space + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The window-text read stops at NUL and at its buffer.
  std::string title(reinterpret_cast<const char*>(data), size);
  title = title.substr(0, title.find('\0')).substr(0, kTitleBufferSize - 2);
  LaunchRequest request;
  try {
    request = ReadLaunchRequestTitle(kLaunchRequestMarker + title);
  } catch (const Exception&) {
    return 0;  // a part too long for its buffer: refused
  }
  std::string map = request.map;
  if (!map.empty()) DropMapFolder(&map[0]);
  map = map.c_str();
  try {
    CheckParameters(GameParameters(map.c_str()), title);
  } catch (const Exception&) {
    // Refused as too long: nothing is started.
  }
  if (!request.coordinates.empty()) {
    std::string coordinates = request.coordinates;
    try {
      CheckGotoLine(GotoConfigLine(&coordinates[0]), request.coordinates);
    } catch (const Exception&) {
      // Missing X, Y or Z: refused.
    }
  }
  return 0;
}
