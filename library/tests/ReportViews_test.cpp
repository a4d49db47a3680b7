#include "ReportViews.h"

#include <gtest/gtest.h>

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

TEST(HtmlEscapeTest, EscapesMarkupCharacters) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b=c", "a&amp;b=c"},
      {"&amp;", "&amp;amp;"},
      {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HtmlEscape(c.text), c.escaped);
  }
}

TEST(RenderReportPageTest, ListsNewestFirstWithEveryFieldEscaped) {
  std::vector<StoredReport> reports = ThreeReports();
  reports[1].fields = {"{G2}", "<b>Doe</b>", "J&J", "\"e\"@x", "Msg=<i>hi</i>&x=1"};
  const std::string page = RenderReportPage(reports);

  const size_t third = page.find("report-3");
  const size_t second = page.find("{G2}");
  const size_t first = page.find("report-1");
  ASSERT_NE(third, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(third, second);
  EXPECT_LT(second, first);

  EXPECT_NE(page.find("&lt;b&gt;Doe&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(page.find("J&amp;J"), std::string::npos);
  EXPECT_NE(page.find("&quot;e&quot;@x"), std::string::npos);
  EXPECT_NE(page.find("Msg=&lt;i&gt;hi&lt;/i&gt;&amp;x=1"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
}

TEST(RenderReportListingTest, OneTabSeparatedLineEachOldestFirst) {
  EXPECT_EQ(RenderReportListing(ThreeReports()),
            "{G1}\tLast\tFirst\te@x\treport-1\n"
            "{G2}\tLast\tFirst\te@x\treport-2\n"
            "{G3}\tLast\tFirst\te@x\treport-3\n");
  EXPECT_EQ(RenderReportListing({}), "");
}

}  // namespace
}  // namespace reportlib
