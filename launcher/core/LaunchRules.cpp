#include "launcher/core/LaunchRules.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Exception.h"

const char kFixedGameParameters[] = "-dev -game tarvex -console";
const char kLaunchRequestMarker[] = "LAUNCHMAPXYZ:";

namespace {

const char kMapSwitch[] = " +map ";
const char kScriptSuffix[] = "\\tarvex\\goto.cfg";

// atof's reading, narrowed to float. The narrowing is spelled out for values
// beyond float's range (the hardware gives infinity; C++ leaves it undefined).
float ReadCoordinate(const char* token) {
  const double value = std::strtod(token, nullptr);
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

// "%f" of a double. Infinity and NaN are spelled as the C standard spells
// them, whatever the platform's printf prefers.
std::string FormatFixed(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%f", value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A request part as the poll copies it into its 256-byte buffer.
std::string RequestPart(const char* token, const char* what) {
  if (token == nullptr) return std::string();
  if (std::strlen(token) >= kRequestPartBufferSize) {
    throw Exception(std::string("(TfrmConfig::timGotoLinkTimer) The ") + what +
                    " of the launch request is longer than 255 characters!");
  }
  return TrimControlAndSpace(token);
}

}  // namespace

char* NextToken(char** cursor, const char* delimiters) {
  char* text = *cursor;
  if (text == nullptr) return nullptr;
  text += std::strspn(text, delimiters);
  if (*text == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* end = text + std::strcspn(text, delimiters);
  if (*end == '\0') {
    *cursor = nullptr;
  } else {
    *end = '\0';
    *cursor = end + 1;
  }
  return text;
}

void DropMapFolder(char* map) {
  char* slash = std::strchr(map, '/');
  if (slash == nullptr || slash[1] == '\0') return;
  std::memmove(map, slash + 1, std::strlen(slash + 1) + 1);
}

bool IsSingleWordMap(const char* map) {
  if (map[0] == '\0' || map[0] == '-') return false;
  // Refused are only the bytes that could end the map's argument, start a
  // console command or reach outside the maps folder. The engine reads every
  // '+' of its command line as the start of a console command, inside a word
  // too ("c1a0+quit" runs quit), so '+' is refused wherever it stands.
  for (const char* c = map; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte <= ' ' || byte >= 0x7F || *c == '"' || *c == ';' || *c == '\\' || *c == '+') {
      return false;
    }
  }
  return std::strstr(map, "..") == nullptr;
}

std::string GameParameters(const char* map) {
  std::string parameters = kFixedGameParameters;
  if (!IsSingleWordMap(map)) return parameters;
  parameters += kMapSwitch;
  parameters += map;
  if (parameters.size() >= kParameterBufferSize) {
    throw Exception(
        "(TTarvexLauncher::Launch) The map name is too long for the game's command line!");
  }
  return parameters;
}

std::string GotoConfigLine(char* coordinates) {
  char* cursor = coordinates;
  const char* x = NextToken(&cursor, ",");
  if (x == nullptr) throw Exception("(TTarvexLauncher::WriteGotoConfig) Missing X location!");
  const char* y = NextToken(&cursor, ",");
  if (y == nullptr) throw Exception("(TTarvexLauncher::WriteGotoConfig) Missing Y location!");
  const char* z = NextToken(&cursor, " ");
  if (z == nullptr) throw Exception("(TTarvexLauncher::WriteGotoConfig) Missing Z location!");
  return "goto " + FormatFixed(ReadCoordinate(x)) + " " + FormatFixed(ReadCoordinate(y)) + " " +
         FormatFixed(ReadCoordinate(z)) + "\r\n";
}

std::string GameExecutablePath(const std::string& installPath) { return installPath + "\\HL.EXE"; }

bool GotoConfigPathFits(const std::string& installPath) {
  return installPath.size() + std::strlen(kScriptSuffix) < kScriptPathBufferSize;
}

std::string GotoConfigPath(const std::string& installPath) {
  if (!GotoConfigPathFits(installPath)) {
    throw Exception(
        "(TTarvexLauncher::WriteGotoConfig) The Half-Life installation path is too long, please "
        "contact the Tarvex team!");
  }
  return installPath + kScriptSuffix;
}

std::string TrimControlAndSpace(const std::string& text) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

LaunchRequest ReadLaunchRequestTitle(const std::string& title) {
  std::vector<char> buffer(title.begin(), title.end());
  buffer.push_back('\0');
  char* cursor = buffer.data();
  NextToken(&cursor, ":");  // the marker, and whatever text stands before it
  const char* map = NextToken(&cursor, "|");
  const char* coordinates = NextToken(&cursor, " ");
  LaunchRequest request;
  request.map = RequestPart(map, "map");
  request.coordinates = RequestPart(coordinates, "coordinate part");
  return request;
}
