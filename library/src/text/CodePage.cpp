/*
 * Turns text that is either UTF-8 or bytes of a Windows code page into UTF-8. Utf8Length decides
 * first, sequence by sequence: valid text passes unchanged, other text goes through the iconv
 * converter of its code page or, where there is none to use, has its bad bytes replaced.
 * DecodedQuery applies this to the names and address of a store query and, piece by piece, to its
 * report. Converters are kept per thread and reused, so Decode resets one before each text.
 */
#include "text/CodePage.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>

namespace reportlib {
namespace {

constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

// `at` must be below text.size(). The lead byte gives the length and the first bits, and each
// continuation byte adds six more: E2 82 AC gives 2, 0x82, then 0x20AC, the euro sign, and the
// result is 3.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  // C0 and C1 could start only overlong forms of ASCII, and leads above F4 only codes beyond
  // U+10FFFF, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The bytes can have the right shape and still be wrong: E0 80 AF gives 0x2F, which belongs in
  // one byte.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

// UTF-8 that is not valid, each byte out of place as U+FFFD.
std::string RepairedUtf8(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8Length(bytes, i);
    if (length == 0) {
      out += kReplacementUtf8;
      ++i;
    } else {
      out.append(bytes, i, length);
      i += length;
    }
  }
  return out;
}

// A failed iconv_open yields -1, not null, so ConverterFor must keep that value out of the map, or
// it would be closed here.
struct IconvClose {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using Converter = std::unique_ptr<void, IconvClose>;

// One converter per code page and thread: iconv's state is not shared.
iconv_t ConverterFor(int code_page) {
  thread_local std::map<int, Converter> converters;
  auto found = converters.find(code_page);
  if (found == converters.end()) {
    const std::string name = "CP" + std::to_string(code_page);
    iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return handle;
    found = converters.emplace(code_page, Converter(handle)).first;
  }
  return static_cast<iconv_t>(found->second.get());
}

std::string Decode(std::string_view bytes, int code_page) {
  iconv_t converter = ConverterFor(code_page);
  if (converter == reinterpret_cast<iconv_t>(-1)) return RepairedUtf8(bytes);
  // The converter is reused, so state left by the previous text has to be cleared first.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* written = buffer;
    size_t room = sizeof buffer;
    const size_t result = iconv(converter, &in, &in_left, &written, &room);
    out.append(buffer, written - buffer);
    if (result != static_cast<size_t>(-1)) break;
    // The buffer is full. iconv has moved `in` and in_left past what it converted, so the next
    // round goes on from there.
    if (errno == E2BIG) continue;
    // EILSEQ: a byte the code page does not define; EINVAL: a lead byte at
    // the end without its second byte. Either is shown as one U+FFFD.
    out += kReplacementUtf8;
    ++in;
    --in_left;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  // A code page that composes characters (1258) may hold the last one back.
  char* written = buffer;
  size_t room = sizeof buffer;
  iconv(converter, nullptr, nullptr, &written, &room);
  out.append(buffer, written - buffer);
  return out;
}

// One name or value of a report, as UTF-8 that still reads as a report part.
std::string DecodedPiece(std::string_view piece, int code_page) {
  // Judged with the escapes decoded, since "%FC" hides a byte that is not UTF-8. A piece that
  // passes is returned with its own escapes.
  const std::string bytes = LenientDecode(piece);
  if (IsUtf8(bytes)) return std::string(piece);
  std::string out;
  for (char c : DecodeCodePage(bytes, code_page)) {
    // The decoded piece has lost its escapes, so these three are escaped again; otherwise a "%26"
    // inside a value would split it in two.
    if (c == '%') out += "%25";
    else if (c == '&') out += "%26";
    else if (c == '=') out += "%3D";
    else out += c;
  }
  return out;
}

}  // namespace

bool IsKnownCodePage(int code_page) {
  switch (code_page) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 65001:
      return true;
    default:
      return code_page >= 1250 && code_page <= 1258;
  }
}

int CodePageOfHeader(const std::string& header, int fallback) {
  // Five digits hold the longest known number, 65001, and keep `number` far from overflowing.
  if (header.empty() || header.size() > 5) return fallback;
  int number = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return fallback;
    number = number * 10 + (c - '0');
  }
  return IsKnownCodePage(number) ? number : fallback;
}

std::string DecodeCodePage(std::string_view bytes, int code_page) {
  if (IsUtf8(bytes)) return std::string(bytes);
  if (code_page == 65001 || !IsKnownCodePage(code_page)) return RepairedUtf8(bytes);
  return Decode(bytes, code_page);
}

bool HoldsUndecodable(std::string_view text) {
  return text.find(kReplacementUtf8) != std::string_view::npos;
}

StoreQuery DecodedQuery(const StoreQuery& received, int code_page) {
  StoreQuery decoded;
  decoded.guid = received.guid;
  decoded.last_name = DecodeCodePage(received.last_name, code_page);
  decoded.first_name = DecodeCodePage(received.first_name, code_page);
  decoded.email = DecodeCodePage(received.email, code_page);
  if (IsUtf8(LenientDecode(received.report))) {
    decoded.report = received.report;
    return decoded;
  }
  const std::string_view report = received.report;
  // Each part is cut at its first '='. The separators are put back where they were, so empty parts
  // survive: "a&&b" keeps both '&'.
  for (size_t start = 0;;) {
    const size_t end = report.find('&', start);
    const std::string_view part =
        report.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
      decoded.report += DecodedPiece(part, code_page);
    } else {
      decoded.report += DecodedPiece(part.substr(0, equals), code_page) + "=" +
                        DecodedPiece(part.substr(equals + 1), code_page);
    }
    if (end == std::string_view::npos) break;
    decoded.report += '&';
    start = end + 1;
  }
  return decoded;
}

}  // namespace reportlib
