// The pages a tester lead reads: compact rows, a report's own page, links
// that keep the filter, "Play here" only where the gateway can start, and
// the charts. Everything from a report arrives escaped.
#include "render/LibraryPages.h"

#include <gtest/gtest.h>

#include "render/ReportCharts.h"
#include "store/ReportFilter.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::Has;

// Builds a report whose sequence serves both as its id in links and as its day of arrival: 3 gives
// "2026-03-03 10:20:30.456". Keep the sequence to one digit, since 10 would give the malformed day
// "2026-03-010".
StoredReport Report(int64_t sequence, StoreQuery fields) {
  StoredReport report;
  report.sequence = sequence;
  report.received_at = "2026-03-0" + std::to_string(sequence) + " 10:20:30.456";
  report.fields = std::move(fields);
  return report;
}

// A view with no filter, drawing the default chart. `chart_field_chosen` is left alone, so links
// made from this view carry no "chart=" until a test sets it. `matching` is the total over the
// pages and does not depend on how many rows a test passes in.
ReportPageView View(int64_t matching, int64_t number = 1) {
  ReportPageView view;
  view.chart_field = "vMap";
  view.page.number = number;
  view.page.matching = matching;
  return view;
}

// The renderer keeps the order of the vector, so the rows are handed over newest first, 3 then 2
// then 1, and the test compares where their links stand in the page.
TEST(ReportPageTest, CompactRowsDecodedAndEscapedInTheOrderGiven) {
  const std::vector<StoredReport> rows = {
      Report(3, {"{G3}", "<b>Doe</b>", "J&J", "\"e\"@x", "Msg=%3Ci%3Ehi%3C/i%3E&Text=two%20words"}),
      // A playtester whose name holds "%3C" (sent as %253C): shown as typed.
      Report(2, {"{G2}", "100%3C", "Ann%20", "a%41@x", "crashed"}),
      Report(1, {"{G1}", "Roe", "Kai", "k@x", "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9"}),
  };
  const std::string html = RenderReportPage(rows, View(3));
  // The closing quote belongs to the pattern: without it "id=1" would also be found in "id=10".
  EXPECT_LT(html.find("/_report?id=3\""), html.find("/_report?id=2\""));
  EXPECT_LT(html.find("/_report?id=2\""), html.find("/_report?id=1\""));
  // Report text is decoded once and then escaped, so "%3Ci%3E" becomes "&lt;i&gt;". Names are
  // escaped but not decoded here, which is why "100%3C" and "Ann%20" come out unchanged. A report
  // with no "=" is one unnamed part.
  for (const char* shown :
       {"J&amp;J &lt;b&gt;Doe&lt;/b&gt;", "title=\"&quot;e&quot;@x\"",
        "<b>Msg</b> &lt;i&gt;hi&lt;/i&gt;", "<b>Text</b> two words", "Ann%20 100%3C",
        "<span class=\"part\">crashed</span>",
        "2026-03-03 10:20</td>",                    // to the minute; the whole time in its title
        "<b>h</b> 8</span> <span class=\"more\">",  // eight parts, then "..."
        "<span id=\"matching\">3</span> reports, newest first", "href=\"/_library.css\""}) {
    SCOPED_TRACE(shown);
    EXPECT_TRUE(Has(html, shown));
  }
  // The page itself puts field names in <b>, so the test looks for "<b>Doe", which can come only
  // from the unescaped name. The last check looks for field "i", the ninth part of report 1, which
  // must be cut after the eight that are shown.
  EXPECT_FALSE(Has(html, "<b>Doe"));
  EXPECT_FALSE(Has(html, "<i>"));
  EXPECT_FALSE(Has(html, "<b>i</b>"));
  EXPECT_FALSE(Has(html, "http"));  // nothing from elsewhere
}

// The text a search found is marked where it stands, in any script: case
// is ignored as the searches ignore it, even where a letter's lower case
// takes fewer or more bytes than the letter.
TEST(ReportPageTest, TheTextFoundIsMarkedInAnyScript) {
  // `note` is the plain text of the report, `text` what was typed in the search, and `marked` the
  // HTML expected. The mark goes around whole escaped characters: a search for "<b" gives
  // "<mark>&lt;b</mark>", with no tag inside an entity.
  struct Case {
    const char* note;
    const char* text;
    const char* marked;
  } cases[] = {
      {"Stuck near wall", "STUCK", "<mark>Stuck</mark> near wall"},
      {"Crash in Łódź", "łÓDŹ", "Crash in <mark>Łódź</mark>"},
      {"Анна fell", "анна", "<mark>Анна</mark> fell"},
      // The Kelvin sign (3 bytes) folds to "k" (1 byte): the mark still
      // covers the sign and only it.
      {"5 \u212A cold, ok", "k", "5 <mark>\u212A</mark> cold, o<mark>k</mark>"},
      {"a<b> and A<B>", "<b", "a<mark>&lt;b</mark>&gt; and A<mark>&lt;B</mark>&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ReportPageView view = View(1);
    view.filter.text = c.text;
    // Encoding the note keeps characters such as "<" and the non-ASCII letters intact on their way
    // through the query decoding, so the renderer searches the same text as the case shows.
    const std::string html =
        RenderReportPage({Report(1, {"{G1}", "Roe", "Kai", "k@x", QueryEncode(c.note)})}, view);
    EXPECT_TRUE(Has(html, c.marked)) << html;
  }
}

// The middle page of three is used because it has both neighbours. The link to page 1 carries no
// "page=", while the link to page 3 ends in "&page=3".
TEST(ReportPageTest, EveryLinkKeepsTheFilter) {
  ReportPageView view = View(120, 2);
  view.filter.who = "doe & co";
  view.filter.fields = {{"vMap", ReportFilter::Match::kIs, "c1a0"}};
  const std::string html =
      RenderReportPage({Report(7, {"{G7}", "Doe", "J", "e", "vMap=c1a0"})}, view);
  // The "&" inside "doe & co" is percent-encoded as %26 so that it does not end the value. The "&"
  // between parameters is HTML-escaped as "&amp;" because the link stands in an attribute.
  const std::string filter = "who=doe%20%26%20co&amp;field=vMap&amp;match=is&amp;value=c1a0";
  for (const std::string& link :
       {"href=\"/?" + filter + "\">newer", "href=\"/?" + filter + "&amp;page=3\">older",
        "href=\"/_report?id=7&amp;" + filter + "\"", "href=\"/_export.csv?" + filter + "\"",
        "href=\"/_export.jsonl?" + filter + "\"",
        std::string("value=\"doe &amp; co\""),  // the form shows the filter
        std::string("<span id=\"matching\">120</span> reports match")}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(Has(html, link));
  }
  // A chosen chart field stays in the links too, and in the form.
  view.chart_field = "vBuild";
  // With this flag unset, the links checked above had no "chart="; with it set, the choice has to
  // survive paging.
  view.chart_field_chosen = true;
  // ViewLink returns the bare address with plain "&"; escaping it for an attribute is left to
  // whoever writes it into HTML.
  EXPECT_EQ(ViewLink(view, 3), "/?who=doe%20%26%20co&field=vMap&match=is&value=c1a0&chart=vBuild&page=3");
  // `known_fields` is still empty here, yet the chosen field must be offered and selected, or
  // sending the form again would lose it.
  EXPECT_TRUE(Has(RenderReportPage({}, view), "<option value=\"vBuild\" selected>vBuild</option>"));
  // Chosen from the fields the reports hold.
  view.known_fields = {"vBuild", "vMap", "vNote"};
  // The first option has an empty value and stands for the default chart. vMap is listed again
  // under its own name, so choosing it explicitly differs from choosing nothing.
  const std::string page = RenderReportPage({}, view);
  EXPECT_TRUE(Has(page, "<select name=\"chart\"><option value=\"\">vMap (the map)</option>"
                        "<option value=\"vBuild\" selected>vBuild</option><option value=\"vMap\">"
                        "vMap</option><option value=\"vNote\">vNote</option></select>"));
}

// With 50 reports to a page the count rounds up: 50 fit on one page, 51 need two and 120 need
// three. No reports at all still make "page 1 of 1". The cases sit on these edges to catch a count
// that is off by one.
TEST(ReportPageTest, PageNumbersAndNeighbours) {
  struct Case {
    int64_t number, matching;
    const char* status;
    bool newer, older;
  } cases[] = {
      {1, 0, "page 1 of 1", false, false},  {1, 50, "page 1 of 1", false, false},
      {1, 51, "page 1 of 2", false, true},  {2, 120, "page 2 of 3", true, true},
      {3, 120, "page 3 of 3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // No rows are passed: the status and the neighbour links must follow from the view's numbers
    // alone.
    const std::string html = RenderReportPage({}, View(c.matching, c.number));
    EXPECT_TRUE(Has(html, c.status));
    EXPECT_EQ(Has(html, "\">newer</a>"), c.newer);
    EXPECT_EQ(Has(html, "\">older</a>"), c.older);
  }
}

// Both reports have a map and three coordinates, and the negative fraction in -3.5 is accepted.
// They differ in the map name: "c1a0;quit" holds a character that must not reach a launch command,
// so its row gets no link.
TEST(ReportPageTest, PlayHereOnlyWhereTheGatewayCanStart) {
  const std::vector<StoredReport> rows = {
      Report(2, {"{G2}", "D", "J", "e", "vMap=c1a0&vX=1&vY=2&vZ=-3.5"}),
      Report(1, {"{G1}", "D", "J", "e", "vMap=c1a0;quit&vX=1&vY=2&vZ=3"}),
  };
  const std::string html = RenderReportPage(rows, View(2));
  EXPECT_TRUE(Has(html, "href=\"/_play?id=2\""));
  EXPECT_FALSE(Has(html, "/_play?id=1"));
  // The page runs the library's script file and holds no script of its own.
  EXPECT_TRUE(Has(html, "<script src=\"/_library.js\" defer></script>"));
  // The exact tag "<script>" is sought because the page does hold "<script src=...>", which is
  // allowed.
  EXPECT_FALSE(Has(html, "<script>"));
  EXPECT_FALSE(Has(html, "onclick"));

  // The launch text travels in the page's title, so it must be escaped there as elsewhere, the
  // apostrophe included.
  const std::string page = RenderPlayPage("LAUNCHMAPXYZ:it's&<x>|1,2,3");
  EXPECT_TRUE(Has(page, "<title>LAUNCHMAPXYZ:it&#39;s&amp;&lt;x&gt;|1,2,3</title>"));
}

// The table shows decoded parts, and a part without "=" spans both columns. The code block below
// it shows the query with its percent escapes untouched, changed only by HTML escaping, so a
// reader can compare both forms.
TEST(ReportDetailTest, TheWholeReportAndTheQueryAsReceived) {
  const StoredReport report = Report(
      2, {"{G2}", "<b>Doe</b>", "J&J", "\"e\"@x", "Msg=%3Ci%3Ehi%3C/i%3E&Text=two%20words&odd"});
  // The last argument is the filter the reader came from; "who=doe" makes the way back
  // "/?who=doe".
  const std::string html = RenderReportDetail(report, LaunchFields(), "who=doe");
  for (const char* shown :
       {"<tr><th>Msg</th><td>&lt;i&gt;hi&lt;/i&gt;</td></tr>",
        "<tr><th>Text</th><td>two words</td>", "<td colspan=\"2\">odd</td>",
        "<dd>J&amp;J &lt;b&gt;Doe&lt;/b&gt;</dd>", "<dd>&quot;e&quot;@x</dd>", "href=\"/?who=doe\"",
        "<code>VerifyKey={G2}&amp;vLastName=&lt;b&gt;Doe&lt;/b&gt;&amp;vFirstName=J&amp;J"
        "&amp;vEmailAddress=&quot;e&quot;@x&amp;Msg=%3Ci%3Ehi%3C/i%3E&amp;Text=two%20words&amp;odd"
        "</code>"}) {
    SCOPED_TRACE(shown);
    EXPECT_TRUE(Has(html, shown));
  }
  EXPECT_FALSE(Has(html, "<i>"));
  // This report has no map or coordinates; the one after it has them and gets the link.
  EXPECT_FALSE(Has(html, "Play here"));
  EXPECT_TRUE(Has(RenderReportDetail(Report(3, {"{G3}", "D", "J", "e", "vMap=c1&vX=1&vY=2&vZ=3"}),
                                     LaunchFields(), ""),
                  "href=\"/_play?id=3\""));
}

// A day missing from the counts must still take its place on the axis, or two distant days would
// look adjacent. The gap crosses the end of February in a year without a 29th.
TEST(ReportChartsTest, DaysWithoutReportsAreDrawnEmpty) {
  const std::string svg =
      DayChart({{"2026-02-27", 4}, {"2026-03-02", 2}}).str();  // 28 Feb, 1 Mar between
  EXPECT_TRUE(Has(svg, "id=\"chart-days\""));
  for (const char* day : {"2026-02-27: 4", "2026-02-28: 0", "2026-03-01: 0", "2026-03-02: 2"}) {
    SCOPED_TRACE(day);
    EXPECT_TRUE(Has(svg, std::string("<title>") + day + "</title>"));
  }
  EXPECT_TRUE(Has(DayChart({}).str(), "no reports"));
  // Adding 1 to the day number must cross a leap day and a change of year correctly, as filling
  // the gaps needs the same step.
  EXPECT_EQ(DayText(DayNumber("2024-02-29") + 1), "2024-03-01");
  EXPECT_EQ(DayText(DayNumber("1999-12-31") + 1), "2000-01-01");
}

// The link callback returns plain text with the value unescaped, so the chart has to escape the
// address as well as the label. An empty value gets the label "(empty)", as its bar would
// otherwise have no name.
TEST(ReportChartsTest, ValueBarsLinkToTheirValueAndEscapeIt) {
  const std::string svg =
      ValueChart("vMap", {{"c1a0", 5}, {"<x>", 1}, {"", 1}}, [](const std::string& v) {
        return "/?field=vMap&value=" + v;
      }).str();
  EXPECT_TRUE(Has(svg, "id=\"chart-values\""));
  EXPECT_TRUE(Has(svg, "Reports per vMap"));
  EXPECT_TRUE(Has(svg, "<a href=\"/?field=vMap&amp;value=c1a0\"><title>c1a0: 5</title>"));
  EXPECT_TRUE(Has(svg, "&lt;x&gt;"));
  EXPECT_TRUE(Has(svg, "(empty)"));
  // Covers the label and the address together, since the callback puts the raw "<x>" into the
  // link.
  EXPECT_FALSE(Has(svg, "<x>"));
}

// When 10000 of 200000 matching reports were counted the caption must say so, or the bars would be
// read as totals. Without those arguments the caption ends after the field name.
TEST(ReportChartsTest, AChartOfTheNewestReportsOnlySaysSo) {
  const auto link = [](const std::string& v) { return "/?value=" + v; };
  EXPECT_TRUE(Has(ValueChart("vMap", {{"c1a0", 5}}, link, 0, 10000, 200000).str(),
                  "Reports per vMap, counted in the newest 10000 of the 200000 matching reports"
                  " only</figcaption>"));
  EXPECT_TRUE(Has(ValueChart("vMap", {{"c1a0", 5}}, link).str(), "Reports per vMap</figcaption>"));
}

}  // namespace
}  // namespace reportlib
