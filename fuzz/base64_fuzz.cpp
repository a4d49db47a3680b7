// Base64EncodeLine against a plain decoder: the text decodes back to the very
// bytes, in the length and alphabet of RFC 4648 with '=' padding, one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Base64.h"
#include "fuzz/FuzzCheck.h"

namespace {

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes groups of four; false on anything but the alphabet and end padding.
bool Decode(const std::string& text, std::string* out) {
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    unsigned group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        if (!last || k < 2) return false;
        ++pad;
        group <<= 6;
        continue;
      }
      if (pad > 0) return false;  // no data after padding
      const int v = Value(c);
      if (v < 0) return false;
      group = group << 6 | static_cast<unsigned>(v);
    }
    out->push_back(static_cast<char>(group >> 16));
    if (pad < 2) out->push_back(static_cast<char>(group >> 8 & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(group & 0xFF));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = Base64EncodeLine(bytes);
  FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, fuzz::Show(encoded));
  std::string decoded;
  FUZZ_CHECK(Decode(encoded, &decoded), fuzz::Show(encoded));
  FUZZ_CHECK(decoded == bytes, fuzz::Show(bytes) + " -> " + fuzz::Show(encoded));
  return 0;
}
