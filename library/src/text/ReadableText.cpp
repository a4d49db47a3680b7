/*
 * Turns stored bytes into UTF-8 for reading, and UTF-8 back into Windows-1252. Both readers first
 * ask IsUtf8 about the whole text; when it says no, bytes from 0x80 to 0x9F are looked up in
 * kWindows1252High and those from 0xA0 stand for the code point of the same number. ToWindows1252
 * searches the same table the other way, so the two directions agree.
 */
#include "text/ReadableText.h"

#include <algorithm>
#include <cstdint>

#include "text/CodePage.h"

namespace reportlib {
namespace {

// Stops at three bytes, so `code` must be at most 0xFFFF; the callers pass table entries, single
// bytes and U+FFFD.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows-1252's bytes 0x80-0x9F; 0xFFFD where the code page has none.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string Utf8Text(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, c < 0xA0 ? kWindows1252High[c - 0x80] : c);
    }
  }
  return out;
}

// On false, `bytes` holds what was converted before the failing character.
bool ToWindows1252(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = Utf8Length(utf8, i);
    if (length == 0) return false;
    uint32_t code = static_cast<unsigned char>(utf8[i]);
    if (length > 1) {
      // Keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
      code &= 0x7F >> length;
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    }
    i += length;
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      bytes += static_cast<char>(code);
      continue;
    }
    const uint16_t* high = std::find(kWindows1252High, kWindows1252High + 32, code);
    // The table marks undefined bytes with U+FFFD, so without this test that character would be
    // found at index 1 and come out as 0x81. U+2122 is at index 25 and gives 0x99.
    if (code == kReplacement || high == kWindows1252High + 32) return false;
    bytes += static_cast<char>(0x80 + (high - kWindows1252High));
  }
  return true;
}

std::string ReceivedIso(const std::string& received_at) {
  std::string iso = received_at;
  if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
  return iso.empty() ? iso : iso + "Z";
}

std::string ReadableText(std::string_view raw) { return ReadableDecodedText(LenientDecode(raw)); }

std::string ReadableDecodedText(std::string_view bytes) {
  const bool utf8 = IsUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Dropped in favour of the line feed that follows; a CR alone goes on to the control branch
    // and becomes U+FFFD.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      AppendUtf8(out, kReplacement);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (utf8) {
      const size_t length = Utf8Length(bytes, i);
      out.append(bytes, i, length);
      // The loop's own ++i steps over the last byte.
      i += length - 1;
    } else {
      AppendUtf8(out, c < 0xA0 ? kWindows1252High[c - 0x80] : c);
    }
  }
  return out;
}

}  // namespace reportlib
