#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "ZarnicReport.h"

namespace zarnic {

namespace {

// Kept as they are: the unreserved characters and those other query
// characters that neither split fields nor mean anything to a web server.
bool KeptAsIs(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  return std::string_view("-._~!$'()*,/:?@").find(static_cast<char>(byte)) !=
         std::string_view::npos;
}

void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string EscapeReportText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (KeptAsIs(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint32_t>(text[i]);
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<std::uint32_t>(text[i + 1]))) {
      const std::uint32_t low = static_cast<std::uint32_t>(text[++i]);
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit) || unit > 0x10FFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

ReportBuilder& ReportBuilder::AddRaw(std::string_view key, std::string_view escaped_value) {
  if (!text_.empty()) text_ += '&';
  text_ += EscapeReportText(key);
  text_ += '=';
  text_ += escaped_value;
  return *this;
}

ReportBuilder& ReportBuilder::Add(std::string_view key, std::string_view value) {
  return AddRaw(key, EscapeReportText(value));
}

ReportBuilder& ReportBuilder::Add(std::string_view key, std::wstring_view value) {
  return AddRaw(key, EscapeReportText(Utf8FromWide(value)));
}

ReportBuilder& ReportBuilder::AddSigned(std::string_view key, long long value) {
  return AddRaw(key, std::to_string(value));
}

ReportBuilder& ReportBuilder::AddUnsigned(std::string_view key, unsigned long long value) {
  return AddRaw(key, std::to_string(value));
}

ReportBuilder& ReportBuilder::Add(std::string_view key, double value) {
  // to_chars ignores the locale; its "inf" and "nan" need no escaping.
  char digits[64];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  return AddRaw(key, EscapeReportText(std::string_view(
                         digits, written.ec == std::errc() ? written.ptr - digits : 0)));
}

}  // namespace zarnic
