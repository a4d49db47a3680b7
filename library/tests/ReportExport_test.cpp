// The exports' formats: RFC 4180 CSV with one column per field name, safe to
// open in a spreadsheet, and JSON Lines, both valid UTF-8 whatever the
// gateway sent.
#include "render/ReportExport.h"

#include <gtest/gtest.h>

namespace reportlib {
namespace {

StoredReport Report(StoreQuery fields) {
  StoredReport report;
  report.sequence = 7;
  report.received_at = "2026-03-01 10:20:30.456";
  report.fields = std::move(fields);
  return report;
}

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // What a spreadsheet would take for a formula starts with a "'" ...
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1+2", "'+1+2"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\r=1", "\"'\r=1\""},
      {"-", "'-"},
      {"-.", "'-."},
      {"-1e", "'-1e"},
      {"- 1", "'- 1"},
      // ... a plain number stays a number, and text that starts otherwise as it is.
      {"-12.5", "-12.5"},
      {"+7", "+7"},
      {"-.5", "-.5"},
      {"-3.", "-3."},
      {"-1.5e-3", "-1.5e-3"},
      {"12", "12"},
      {"a=b", "a=b"},
      {" =1", " =1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.field);
  }
}

TEST(CsvTest, OneColumnPerFieldNameInTheSet) {
  const CsvColumns columns({"vMap", "vNote", "vX"}, false);
  EXPECT_EQ(CsvHeader(columns),
            "\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email,vMap,vNote,vX\r\n");
  // The gateway's ANSI name (0xFC) arrives as UTF-8; a repeated field keeps both values.
  EXPECT_EQ(CsvLine(Report({"{G}", "M\xFCller", "Kai, Jr.", "k@x",
                            "vX=1&vMap=c1a0&vMap=c2a0&text&vOther=x"}),
                    columns),
            "7,{G},2026-03-01T10:20:30.456Z,M\xC3\xBCller,\"Kai, Jr.\",k@x,\"c1a0\nc2a0\",,1\r\n");
}

TEST(CsvTest, FieldsBeyondTheColumnsGoToOtherFields) {
  const CsvColumns columns({"vMap"}, true);
  EXPECT_EQ(CsvHeader(columns),
            "\xEF\xBB\xBFsequence,guid,received,last_name,first_name,email,vMap,other_fields\r\n");
  EXPECT_EQ(CsvLine(Report({"{G}", "L", "F", "e", "vMap=c1a0&vNote=-1%2B1&vX=-12.5"}), columns),
            "7,{G},2026-03-01T10:20:30.456Z,L,F,e,c1a0,\"vNote=-1+1\nvX=-12.5\"\r\n");
}

TEST(JsonLinesTest, OneObjectPerLineAllEscaped) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  EXPECT_EQ(
      JsonLine(Report({"{G}", "M\xFCller", "K", "k@x", "vMap=c1a0&vNote=say%20%22hi%22%0A&x\xFF"})),
      "{\"sequence\":7,\"guid\":\"{G}\",\"received\":\"2026-03-01T10:20:30.456Z\","
      "\"last_name\":\"M\xC3\xBCller\",\"first_name\":\"K\",\"email\":\"k@x\","
      "\"fields\":{\"vMap\":\"c1a0\",\"vNote\":\"say \\\"hi\\\"\\n\"},"
      "\"report\":\"vMap=c1a0&vNote=say%20%22hi%22%0A&x%FF\",\"code_page\":1252}\n");
}

}  // namespace
}  // namespace reportlib
