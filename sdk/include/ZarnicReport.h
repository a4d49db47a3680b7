// ZarnicReport.h: builds a report from fields, "key=value&key=value".
//
// The gateway sends a report unchanged as the tail of a query string to the
// central report library, which splits it into fields at "&" and each field
// into name and value at its first "=". So inside each key and value every
// byte that would change those fields on the way is written as "%XX" (its
// UTF-8 byte in upper-case hexadecimal): "&", "=", "%", "+" (a space to many
// web servers), "#" (ends a URL), ";", blanks and control characters, what a
// URL may not hold ("\"", "<", ">", "\\", "^", "`", "{", "|", "}") and every
// non-ASCII byte, so text in any language arrives as the library decodes it
// (UTF-8), whatever the player's code page. Letters, digits and
// -._~!$'()*,/:?@ are kept as they are.
//
//   std::string report = zarnic::ReportBuilder()
//                            .Add("vMap", "c1a0")
//                            .Add("vX", 12.5)
//                            .Add("vNote", "door & key stuck")   // vNote=door%20%26%20key%20stuck
//                            .Text();
//
// Plain C++17, no Windows headers; not thread-safe (one builder per thread).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace zarnic {

// text (UTF-8) with every byte escaped that ReportBuilder escapes.
std::string EscapeReportText(std::string_view text);

// UTF-16 text (wchar_t as Windows has it) as UTF-8; a lone surrogate becomes
// U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

class ReportBuilder {
 public:
  // Appends "key=value" (both escaped), after a "&" unless it is the first.
  ReportBuilder& Add(std::string_view key, std::string_view value);
  ReportBuilder& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value != nullptr ? value : ""));
  }
  ReportBuilder& Add(std::string_view key, std::wstring_view value);
  ReportBuilder& Add(std::string_view key, const wchar_t* value) {
    return Add(key, std::wstring_view(value != nullptr ? value : L""));
  }
  // Numbers in the "C" locale's form whatever the program's locale: integers
  // in decimal, floating-point values in the shortest form that reads back
  // the same ("12.5", "1e+20").
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  ReportBuilder& Add(std::string_view key, T value) {
    if constexpr (std::is_signed_v<T>) {
      return AddSigned(key, static_cast<long long>(value));
    } else {
      return AddUnsigned(key, static_cast<unsigned long long>(value));
    }
  }
  ReportBuilder& Add(std::string_view key, double value);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  void Clear() { text_.clear(); }

 private:
  ReportBuilder& AddSigned(std::string_view key, long long value);
  ReportBuilder& AddUnsigned(std::string_view key, unsigned long long value);
  ReportBuilder& AddRaw(std::string_view key, std::string_view escaped_value);

  std::string text_;
};

}  // namespace zarnic
