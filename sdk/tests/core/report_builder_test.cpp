#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "ZarnicReport.h"

namespace {

using zarnic::EscapeReportText;
using zarnic::ReportBuilder;
using zarnic::Utf8FromWide;

TEST(EscapeReportTextTest, EscapesWhatWouldChangeTheFieldsOnTheWay) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  } const cases[] = {
      {"plain words", "c1a0", "c1a0"},
      {"field separator", "a&b", "a%26b"},
      {"name separator", "a=b", "a%3Db"},
      {"escape sign", "100%", "100%25"},
      {"plus, a blank to many servers", "1+1", "1%2B1"},
      {"end of the URL", "#2", "%232"},
      {"old field separator", "a;b", "a%3Bb"},
      {"blank", "a b", "a%20b"},
      {"line break", "a\r\nb", "a%0D%0Ab"},
      {"tab", "a\tb", "a%09b"},
      {"NUL, where the gateway would cut", std::string("a\0b", 3), "a%00b"},
      {"delete", "\x7f", "%7F"},
      {"not allowed in a URL", "\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"UTF-8 bytes", "caf\xc3\xa9", "caf%C3%A9"},
      {"kept punctuation", "-._~!$'()*,/:?@", "-._~!$'()*,/:?@"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeReportText(c.text), c.escaped);
  }
}

TEST(EscapeReportTextTest, EveryByteOutsideTheKeptSetIsEscaped) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string escaped = EscapeReportText(std::string(1, static_cast<char>(byte)));
    const bool kept = escaped.size() == 1;
    const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9');
    const bool punctuation =
        std::string("-._~!$'()*,/:?@").find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(kept, (alnum || punctuation) && byte != 0);
    if (!kept) EXPECT_EQ(escaped.size(), 3u);
  }
}

TEST(Utf8FromWideTest, EncodesUtf16) {
  struct Case {
    const char* name;
    std::wstring text;
    std::string utf8;
  } const cases[] = {
      {"ASCII", L"abc", "abc"},
      {"two bytes", L"\u00e9", "\xc3\xa9"},
      {"three bytes", L"\u20ac", "\xe2\x82\xac"},
      {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},
      {"lone high surrogate", std::wstring{wchar_t(0xD83D), L'a'},
       "\xef\xbf\xbd"
       "a"},
      {"lone low surrogate", std::wstring{wchar_t(0xDE00)}, "\xef\xbf\xbd"},
      {"NUL kept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromWide(c.text), c.utf8);
  }
}

TEST(ReportBuilderTest, JoinsEscapedFieldsWithAmpersands) {
  const std::string report = ReportBuilder()
                                 .Add("vMap", "c1a0")
                                 .Add("vNote", "door & key = stuck")
                                 .Add("vPlayer", L"Zo\u00eb")
                                 .Add("my key", "")
                                 .Text();
  EXPECT_EQ(report, "vMap=c1a0&vNote=door%20%26%20key%20%3D%20stuck&vPlayer=Zo%C3%AB&my%20key=");
}

TEST(ReportBuilderTest, WritesNumbersInTheirPlainForm) {
  struct Case {
    const char* name;
    ReportBuilder report;
    std::string text;
  } const cases[] = {
      {"int", ReportBuilder().Add("n", -42), "n=-42"},
      {"unsigned 64-bit", ReportBuilder().Add("n", std::numeric_limits<std::uint64_t>::max()),
       "n=18446744073709551615"},
      {"signed 64-bit minimum", ReportBuilder().Add("n", std::numeric_limits<std::int64_t>::min()),
       "n=-9223372036854775808"},
      {"bool", ReportBuilder().Add("b", true), "b=1"},
      {"double", ReportBuilder().Add("x", 12.5), "x=12.5"},
      {"shortest double", ReportBuilder().Add("x", 0.1), "x=0.1"},
      {"large double, its plus escaped", ReportBuilder().Add("x", 1e20), "x=1e%2B20"},
      {"negative double", ReportBuilder().Add("x", -3.25), "x=-3.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report.Text(), c.text);
  }
}

TEST(ReportBuilderTest, DecimalPointDoesNotFollowTheLocale) {
  // A locale with a decimal comma, where the system has one.
  const char* chosen = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (chosen == nullptr) chosen = std::setlocale(LC_ALL, "German");
  EXPECT_EQ(ReportBuilder().Add("x", 1.5).Text(), "x=1.5") << (chosen ? chosen : "C locale only");
  std::setlocale(LC_ALL, "C");
}

TEST(ReportBuilderTest, NullTextIsEmptyAndClearStartsAgain) {
  ReportBuilder report;
  EXPECT_TRUE(report.Empty());
  report.Add("a", static_cast<const char*>(nullptr)).Add("b", static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(report.Text(), "a=&b=");
  report.Clear();
  report.Add("c", 1);
  EXPECT_EQ(report.Text(), "c=1");
}

}  // namespace
