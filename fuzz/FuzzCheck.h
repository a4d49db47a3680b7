// The fuzz targets' one assertion: a broken property prints what broke and
// aborts, so libFuzzer saves the input as a crash file to replay.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, detail)                                              \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", __FILE__, __LINE__, \
                   #condition, std::string(detail).c_str());                       \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

namespace fuzz {

// Bytes made visible for a failure message.
inline std::string Show(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

}  // namespace fuzz
