#include "upload/core/Httpget_format.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/PercentEncoding.h"

TranslateSpacesError::TranslateSpacesError()
    : std::runtime_error("(TranslateSpaces) string too long.") {}

bool IsUrlSafeChar(char c) {
  // Spelled out rather than isalnum(), so the program's locale cannot widen it.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '=';
}

void TranslateSpaces(char* text, int limit) {
  const size_t length = std::strlen(text);
  size_t unsafe = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!IsUrlSafeChar(text[i])) ++unsafe;
  }
  const size_t needed = length + 2 * unsafe + 1;
  if (limit < 0 || needed > static_cast<size_t>(limit)) throw TranslateSpacesError();

  std::vector<char> scratch(needed);
  char* out = scratch.data();
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (static_cast<signed char>(c) < 32) continue;
    if (IsUrlSafeChar(c)) {
      *out++ = c;
    } else {
      // Only 0x20..0x7F get here, so this always writes three characters.
      out += std::snprintf(out, 4, "%%%-2x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
  }
  *out = '\0';
  std::memcpy(text, scratch.data(), static_cast<size_t>(out - scratch.data()) + 1);
}

std::string EncodeQueryField(const std::string& value) {
  return PercentEncode(value, [](unsigned char byte) {
    const bool shifts = byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte == '#';
    return shifts || OutsideRequestLine(byte);
  });
}

bool IsHttpError(int status_code) { return status_code >= 400; }

bool ResponseLacksTrue(const std::string& response) {
  return response.find(kAcknowledgementToken) == std::string::npos;
}
