#include "render/ReportViews.h"

#include <gtest/gtest.h>

#include "render/ReportListing.h"

namespace reportlib {
namespace {

std::vector<StoredReport> ThreeReports() {
  std::vector<StoredReport> reports(3);
  for (int i = 0; i < 3; ++i) {
    reports[i].sequence = i + 1;
    reports[i].received_at = "2024-01-01 00:00:0" + std::to_string(i) + ".000";
    reports[i].fields = {"{G" + std::to_string(i + 1) + "}", "Last", "First", "e@x",
                         "report-" + std::to_string(i + 1)};
  }
  return reports;
}

TEST(ReadableTextTest, DecodesWhatAPersonReads) {
  struct Case {
    const char* raw;
    const char* readable;
  } cases[] = {
      {"", ""},
      {"Sample%20report%20from%20make%20run", "Sample report from make run"},
      {"a+b%2Bc", "a+b+c"},                       // '+' is a plus sign, encoded or not
      {"jane%40example.org", "jane@example.org"},
      {"100%", "100%"},                           // a '%' that is no escape stays
      {"%zz%4", "%zz%4"},
      {"%41%4a%4A", "AJJ"},
      {"Jos%C3%A9", "Jos\xC3\xA9"},               // UTF-8 stays UTF-8
      {"Jos%E9 %80", "Jos\xC3\xA9 \xE2\x82\xAC"},  // otherwise Windows-1252
      {"line1%0D%0Aline2%0Aend%09tab", "line1\nline2\nend\ttab"},
      {"nul%00bell%07", "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ReadableText(c.raw), c.readable);
  }
}

TEST(ReadableReportTest, OneLinePerFieldWithEncodedSeparatorsKept) {
  struct Case {
    const char* raw;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"Map=c1a0&Location=-256,512,64&Text=Sample%20report",
       {"Map: c1a0", "Location: -256,512,64", "Text: Sample report"}},
      {"Text=fish%26chips%3Dfood", {"Text: fish&chips=food"}},
      {"just%20words", {"just words"}},
      {"a=b=c&&x=", {"a: b=c", "", "x: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ReadableReport(c.raw), c.lines);
  }
}

TEST(RenderReportListingTest, OneTabSeparatedLineEachOldestFirst) {
  EXPECT_EQ(RenderReportListing(ThreeReports()),
            "{G1}\t2024-01-01T00:00:00.000Z\tLast\tFirst\te@x\treport-1\n"
            "{G2}\t2024-01-01T00:00:01.000Z\tLast\tFirst\te@x\treport-2\n"
            "{G3}\t2024-01-01T00:00:02.000Z\tLast\tFirst\te@x\treport-3\n");
  EXPECT_EQ(RenderReportListing({}), "");
}

// A tab or a line break inside a field would split it or its line.
TEST(RenderReportListingTest, TabsAndLineBreaksInsideAFieldAreEscaped) {
  struct Case {
    const char* field;
    const char* listed;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"two\nlines", "two\\nlines"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      // A backslash itself, so a listed "\\n" is never a line break's.
      {"C:\\path\\n", "C:\\\\path\\\\n"},
      {"%09%0A", "%09%0A"},  // escapes as they arrived stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(ListingField(c.field), c.listed);
    std::vector<StoredReport> rows(1);
    rows[0].received_at = "2024-05-06 07:08:09.010";
    rows[0].fields = {"{G1}", c.field, "First", "e@x", c.field};
    EXPECT_EQ(RenderReportListing(rows), std::string("{G1}\t2024-05-06T07:08:09.010Z\t") +
                                             c.listed + "\tFirst\te@x\t" + c.listed + "\n");
  }
}

TEST(RenderReadableListingTest, EveryFieldDecodedOnceOneLineEach) {
  std::vector<StoredReport> rows(1);
  rows[0].received_at = "2024-05-06 07:08:09.010";
  rows[0].fields = {"{G1}", "O'Neil", "Ann & Bo\tCo", "ann+play%41@x",
                    "Map=c1a0&Text=two%0Alines%09and%20tab"};
  EXPECT_EQ(RenderReadableListing(rows),
            "{G1}\t2024-05-06T07:08:09.010Z\tO'Neil\tAnn & Bo\\tCo\tann+play%41@x\tMap: c1a0; Text: two\\nlines\\tand tab\n");
}

// The names arrive in the playtester's code page (the gateway's 8-bit text),
// or as UTF-8 from a newer sender: every listing is UTF-8 either way.
TEST(Utf8TextTest, Windows1252UnlessAlreadyUtf8) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"M\xFCller", "M\xC3\xBCller"},                      // 0xFC: u with diaeresis
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},                  // UTF-8 stays
      {"\x80 \x9C", "\xE2\x82\xAC \xC5\x93"},              // the euro sign, oe
      {"\x81", "\xEF\xBF\xBD"},                              // no character in 1252
      {"caf%E9\ttab", "caf%E9\ttab"},                        // escapes and controls stay
      {"\xC3\xBC and \xFC", "\xC3\x83\xC2\xBC and \xC3\xBC"},  // mixed: all 1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Utf8Text(c.bytes), c.text);
  }
}

TEST(RenderReportListingTest, NamesInTheCodePageAreListedAsUtf8) {
  std::vector<StoredReport> rows(1);
  rows[0].received_at = "2024-05-06 07:08:09.010";
  rows[0].fields = {"{G1}", "M\xFCller", "Ren\xE9" "e", "r\xE9@x", "Note=caf%E9&Raw=\xE9"};
  EXPECT_EQ(RenderReportListing(rows),
            "{G1}\t2024-05-06T07:08:09.010Z\tM\xC3\xBCller\tRen\xC3\xA9"
            "e\tr\xC3\xA9@x\tNote=caf%E9&Raw=\xC3\xA9\n");
  EXPECT_EQ(RenderReadableListing(rows),
            "{G1}\t2024-05-06T07:08:09.010Z\tM\xC3\xBCller\tRen\xC3\xA9"
            "e\tr\xC3\xA9@x\tNote: caf\xC3\xA9; Raw: \xC3\xA9\n");
}

}  // namespace
}  // namespace reportlib
