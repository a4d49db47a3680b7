// Percent-encoding: each byte that may not stand as it is becomes "%" and two
// upper-case hex digits. The one encoder of the gateway; each caller says
// which bytes must go encoded. Pure function on bytes.
#pragma once

#include <string>

// text with every byte for which must_encode(byte) holds as %XX.
template <class MustEncode>
std::string PercentEncode(const std::string& text, MustEncode must_encode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (must_encode(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The bytes no request line can hold: controls, space, DEL and above.
inline bool OutsideRequestLine(unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; }
