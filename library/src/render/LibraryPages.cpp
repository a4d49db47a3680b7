/*
 * Builds the list of reports with its filter form, charts and table, the page of a single report,
 * and the page shown while the game starts. The state of the list travels in its URLs: ViewQuery
 * writes the filter and the chosen chart, ViewLink adds the page number, and the rows put the same
 * query on their links to single reports. The page of a single report takes such a query as `back`
 * and puts it on its links to the list and to the neighbours. Report text is decoded first and
 * escaped last, by Text() or Marked().
 */
#include "render/LibraryPages.h"

#include <algorithm>
#include <vector>

#include "render/Html.h"
#include "render/ReportCharts.h"
#include "render/ReportViews.h"
#include "store/ReportFields.h"
#include "text/CaseFolding.h"

namespace reportlib {
namespace {

// Parts shown on a report's one line; the rest is on its own page.
constexpr size_t kPartsOnALine = 8;

// The title is made only to see whether there is one: an empty title means this report gets no
// link. Callers rely on the empty Html then returned, the detail page to leave out its paragraph.
Html PlayLink(const StoredReport& report, const LaunchFields& launch) {
  if (PlayTitle(ReportFieldsOf(TextOf(report).report), launch).empty()) return Html();
  return "<a class=\"play\" href=\"/_play?id=" + Number(report.sequence) +
         "\" target=\"_blank\">Play here</a>";
}

// The space goes in only when both names are there, so a lone "Lee" has none before or after it.
// Two empty names give an empty text. The result still needs escaping.
std::string PersonName(const StoreQuery& fields) {
  const std::string first = ReadableDecodedText(fields.first_name);
  const std::string last = ReadableDecodedText(fields.last_name);
  return first.empty() ? last : last.empty() ? first : first + " " + last;
}

// One field condition's inputs; the form holds one for each condition set
// and an empty one to add another.
Html FieldInputs(const FieldCondition& condition) {
  // The rows send the same three names, so a condition's parts are matched up in the query by
  // their order alone.
  const bool has = condition.match == FieldCondition::Match::kHas;
  return "<span class=\"condition\">" + Input("Field", "field", condition.name) +
         "<label>match <select name=\"match\"><option value=\"is\"" + (has ? "" : " selected") +
         ">is</option><option value=\"has\"" + (has ? " selected" : "") +
         ">contains</option></select></label>" + Input("Value", "value", condition.value) +
         "</span>";
}

// For literals only: value and label go in unescaped. A std::string does not compile here, which
// is why ChartChoice writes the options for field names itself, through Text().
Html Option(const char* value, const char* label, bool selected) {
  return Html("<option value=\"") + value + "\"" + (selected ? " selected" : "") + ">" + label +
         "</option>";
}

// The chart's field, chosen from the fields the reports hold; the first
// choice is the page's own (the map field).
Html ChartChoice(const ReportPageView& view) {
  // Tells a chart the user picked from the page's default. By default `chart_field` names the
  // first choice, whose value is empty; once another is picked, that choice is named after the map
  // field instead.
  const bool chosen = view.chart_field_chosen;
  Html html = Html("<label>Chart of field <select name=\"chart\"><option value=\"\"") +
              (chosen ? "" : " selected") + ">" +
              Text(chosen ? view.launch.map : view.chart_field) + " (the map)</option>";
  bool listed = false;
  for (const std::string& name : view.known_fields) {
    // Without the check of `chosen`, the default field would be selected twice, here and in the
    // first choice, and sending the form would turn the default into an explicit pick.
    const bool selected = chosen && name == view.chart_field;
    listed = listed || selected;
    html += "<option value=\"" + Text(name) + "\"" + (selected ? " selected" : "") + ">" +
            Text(name) + "</option>";
  }
  // A field no report holds (yet) stays chosen.
  if (chosen && !listed) {
    html += "<option value=\"" + Text(view.chart_field) + "\" selected>" + Text(view.chart_field) +
            "</option>";
  }
  return html + "</select></label>";
}

// Order and chart belong to the form, so a new search keeps them. The page number does not, so the
// results start again at page 1.
Html FilterForm(const ReportPageView& view) {
  const ReportFilter& filter = view.filter;
  Html form = "<form class=\"filters\" method=\"get\" action=\"/\" role=\"search\">" +
              Input("Playtester", "who", filter.who);
  for (const FieldCondition& condition : filter.fields) form += FieldInputs(condition);
  form += FieldInputs(FieldCondition());
  form += Input("Text anywhere", "text", filter.text) +
          Input("From", "from", filter.from_day, "date") + Input("To", "to", filter.to_day, "date") +
          "<label>Order <select name=\"order\">" +
          Option("newest", "newest first", !filter.oldest_first) +
          Option("oldest", "oldest first", filter.oldest_first) + "</select></label>" +
          ChartChoice(view);
  return form + "<button type=\"submit\">Find</button> <a href=\"/\">Clear</a></form>\n";
}

// `text` folded as the searches fold it (text/CaseFolding.h), with where
// each byte of the folded text came from: a letter's lower case can be
// longer or shorter than the letter ("\u212A" Kelvin sign, "k"), so the marks
// are placed by the origin, never by the folded offset.
struct FoldedText {
  std::string text;
  std::vector<size_t> origin;  // per byte of `text`, plus one for its end
};

// Folds one letter at a time, since folding the whole text would lose track of where a letter
// began. The bytes a letter folds to all get the offset of its start: a Kelvin sign (3 bytes) and
// "m" fold to "km" with origins 0, 3 and, for the end, 4.
FoldedText FoldWithOrigins(const std::string& text) {
  FoldedText folded;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte of a UTF-8 letter tells its length: 110 in the top bits means 2 bytes, 1110
    // means 3, 11110 means 4. Anything else, such as a stray continuation byte, counts as 1, so
    // the loop moves on even in broken text.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                    : (lead >> 3) == 30 ? 4 : 1;
    // A letter cut off by the end of the text is taken byte by byte, so `i` does not run past the
    // end.
    if (i + length > text.size()) length = 1;
    const std::string letter = Folded(text.substr(i, length));
    folded.text += letter;
    folded.origin.insert(folded.origin.end(), letter.size(), i);
    i += length;
  }
  // The entry for the end lets Marked look up where a match stops when it reaches the last byte.
  folded.origin.push_back(text.size());
  return folded;
}

// `text` escaped, each place where `needle` stands marked.
Html Marked(const std::string& text, const std::string& needle) {
  if (needle.empty()) return Text(text);
  const FoldedText folded = FoldWithOrigins(text);
  const std::string wanted = Folded(needle);
  // An empty search text would be found at each step without moving `at`, and the loop below would
  // not end.
  if (wanted.empty()) return Text(text);
  Html html;
  size_t from = 0;  // in `text`
  // `at` counts in the folded text; `from`, `begin` and `end` count in the original, which is what
  // gets printed. For "Map map" and the needle "MAP", the matches at 0 and 4 mark bytes 0 to 3 and
  // 4 to 7, in their own spelling.
  for (size_t at = 0; (at = folded.text.find(wanted, at)) != std::string::npos;
       at += wanted.size()) {
    const size_t begin = folded.origin[at];
    // The origin of the byte after the match is the start of the next letter, so a mark ends
    // between letters and does not split one.
    const size_t end = folded.origin[at + wanted.size()];
    if (begin < from || end <= begin) continue;  // inside a letter already marked
    html += Text(text.substr(from, begin - from)) + "<mark>" + Text(text.substr(begin, end - begin)) +
            "</mark>";
    from = end;
  }
  // What follows the last match, or the whole text when nothing was found.
  return html + Text(text.substr(from));
}

// An empty needle holds nowhere. Otherwise find would report it at 0 and, with no text search,
// FirstParts would rank all parts as found.
bool Holds(const std::string& text, const std::string& needle) {
  return !needle.empty() && Folded(text).find(Folded(needle)) != std::string::npos;
}

// Whether a part is the report's note: free text, or a field named for it.
bool IsNote(const ReportPart& part) {
  // Any name with "note" in it counts, whatever its case: "Tester Notes" as well as "note".
  return !part.is_field || Folded(part.name).find("note") != std::string::npos;
}

// Rounds up, so 51 reports at 50 a page make 2 pages; no match still makes one page. The links
// keep filter and chart.
Html Navigation(const ReportPageView& view) {
  const ReportPage& page = view.page;
  const int64_t pages =
      page.matching == 0 ? 1 : (page.matching + page.per_page - 1) / page.per_page;
  return PagesNav(page.number, pages, [&view](int64_t number) { return ViewLink(view, number); });
}

// A report's parts on one line, as "name value" chips: the parts where the
// text search found its text first, then the note, then the rest in order,
// the first few only; the text found is marked.
Html FirstParts(const std::string& raw, const ReportFilter& filter) {
  std::vector<ReportPart> parts = ReportParts(raw);
  // Lower ranks come first. The search is tested before the note, so a note that holds the text
  // found ranks 0, not 1.
  const auto rank = [&filter](const ReportPart& part) {
    if (Holds(part.name, filter.text) || Holds(part.value, filter.text)) return 0;
    return IsNote(part) ? 1 : 2;
  };
  // The sort must be stable: parts of equal rank stay in the report's own order, which a plain
  // sort does not promise.
  std::stable_sort(parts.begin(), parts.end(), [&rank](const ReportPart& a, const ReportPart& b) {
    return rank(a) < rank(b);
  });
  Html line;
  size_t shown = 0;
  for (const ReportPart& part : parts) {
    // Reached at the ninth part, so the ellipsis appears only when something is left out.
    if (shown++ == kPartsOnALine) {
      line += "<span class=\"more\">\xE2\x80\xA6</span>";
      break;
    }
    line += "<span class=\"part\">";
    if (part.is_field)
      line += "<b>" + Marked(part.name, filter.text) + "</b> " + Marked(part.value, filter.text);
    else
      line += Marked(part.name, filter.text);
    line += "</span> ";
  }
  return line;
}

// `query` goes on the link to the report, so its page can lead back to the same filter and chart;
// the page number is not in it. The name is shown, with the e-mail address as its tooltip.
Html Row(const StoredReport& report, const ReportPageView& view, const std::string& query) {
  const StoreQuery fields = TextOf(report);
  const std::string id = std::to_string(report.sequence);
  const std::string detail = "/_report?id=" + id + (query.empty() ? "" : "&" + query);
  return "<tr><td class=\"num\"><a href=\"" + Text(detail) + "\">" + Number(report.sequence) +
         "</a></td><td class=\"when\" title=\"" + Text(report.received_at) + " UTC\">" +
         Text(report.received_at.substr(0, 16)) + "</td><td class=\"who\" title=\"" +
         Text(ReadableDecodedText(fields.email)) + "\">" + Text(PersonName(fields)) +
         "</td><td class=\"parts\">" + FirstParts(fields.report, view.filter) +
         "</td><td class=\"go\">" + PlayLink(report, view.launch) + "</td></tr>\n";
}

// The page's query without the page number: filter, then the chosen chart.
std::string ViewQuery(const ReportPageView& view) {
  std::string query = FilterQuery(view.filter);
  if (view.chart_field_chosen) {
    // Written only for a chart the user picked, so other links keep following the page's default.
    // The name is encoded because a field's name may hold characters such as & or a space.
    query += (query.empty() ? "" : "&") + std::string("chart=") + QueryEncode(view.chart_field);
  }
  return query;
}

// Links to the maps of the chart's values when the chart is of the maps:
// each map drawn with the page's filter.
Html MapLinks(const ReportPageView& view) {
  if (view.chart_field != view.launch.map || view.per_value.empty()) return Html();
  const std::string filter = FilterQuery(view.filter);
  Html html = "<p class=\"maps\">On the map:";
  for (const ReportStore::Tally& value : view.per_value) {
    // An empty value names no map to link to.
    if (value.key.empty()) continue;
    // Two encodings in this order: QueryEncode makes the name fit the URL, then Text makes the
    // finished URL fit the attribute.
    html += " <a class=\"map\" href=\"" +
            Text("/_map?map=" + QueryEncode(value.key) + (filter.empty() ? "" : "&" + filter)) +
            "\">" + Text(value.key) + "</a>";
  }
  return html + "</p>\n";
}

}  // namespace

// Page 1 is left out, so the bare list stays at "/" and page 3 of it is "/?page=3".
std::string ViewLink(const ReportPageView& view, int64_t page_number) {
  std::string query = ViewQuery(view);
  if (page_number > 1)
    query += (query.empty() ? "" : "&") + ("page=" + std::to_string(page_number));
  return query.empty() ? "/" : "/?" + query;
}

// The rows are written in the order given, whatever the parameter's name says; the wording of the
// summary comes from `oldest_first`. The caller has to keep the two in step.
std::string RenderReportPage(const std::vector<StoredReport>& newest_first,
                             const ReportPageView& view) {
  // Three forms of the query: with the chart for the rows' links, the filter alone, and the filter
  // with its "?" for the exports and the groups, where a chart has no meaning.
  const std::string query = ViewQuery(view);
  const std::string filter = FilterQuery(view.filter);
  const std::string exports = filter.empty() ? "" : "?" + filter;
  const int64_t matching = view.page.matching;
  Html html = PageHead("Central report library") +
              "<body>\n<header><h1>Central report library</h1>" + FilterForm(view) +
              "</header>\n<main>\n";
  html += "<p class=\"summary\"><span id=\"matching\">" + Number(matching) + "</span> " +
          (matching == 1 ? "report" : "reports") + (view.filter.IsEmpty() ? "" : " match") +
          (view.filter.oldest_first ? ", oldest first" : ", newest first") +
          (view.index_complete
               ? ""
               : " (the search index is being rebuilt: not every report is found yet)") +
          ". <a id=\"fold\" href=\"/_groups" + Text(exports) +
          "\">Fold into groups</a>. Export: <a id=\"export-csv\" href=\"/_export.csv" +
          Text(exports) + "\">CSV</a> <a id=\"export-jsonl\" href=\"/_export.jsonl" +
          Text(exports) + "\">JSON Lines</a></p>\n";
  // One copy of the view that the links of all bars share, so the rows and tallies in it are not
  // copied for each bar.
  ReportPageView narrowed = view;
  // A bar adds its condition to those of the page.
  const auto link = [&view, &narrowed](const std::string& value) {
    // Starts from the page's own filter each time, so the condition of one bar does not carry over
    // to the next. The link goes to page 1, because a narrower result may not have the current
    // page.
    narrowed.filter = view.filter.With({view.chart_field, FieldCondition::Match::kIs, value});
    return ViewLink(narrowed, 1);
  };
  // The number of charted reports is passed only when it is below the number matching; when the
  // chart covers them all, 0 goes in its place.
  html += "<section class=\"overview\">" + DayChart(view.per_day) +
          ValueChart(view.chart_field, view.per_value, link, view.other_values,
                     view.chart_reports < matching ? view.chart_reports : 0, matching) + "</section>\n" +
          MapLinks(view);
  html += Navigation(view);
  html +=
      "<table class=\"reports\">\n<thead><tr><th>#</th><th>Received (UTC)</th><th>Playtester</th>"
      "<th>Report</th><th></th></tr></thead>\n<tbody>\n";
  for (const StoredReport& report : newest_first) html += Row(report, view, query);
  html += "</tbody></table>\n" + Navigation(view) + "</main>\n</body></html>\n";
  return html.str();
}

// `back` is a query without its "?", and may be empty, which leads to the plain list. It must
// already be encoded: only HTML escaping is added here.
std::string RenderReportDetail(const StoredReport& report, const LaunchFields& launch,
                               const std::string& back, const Neighbours& neighbours) {
  const StoreQuery fields = TextOf(report);
  const std::string id = std::to_string(report.sequence);
  Html html = PageHead("Report " + id + " \xE2\x80\x93 Central report library") + "<body>\n";
  // Sequence 0 means there is no neighbour on that side; the label then stands as plain text, so
  // the bar keeps its shape at both ends. `rel` also serves as the link's id.
  const auto neighbour = [&back](int64_t sequence, const char* rel, const char* label) {
    if (sequence == 0) return Html("<span class=\"") + rel + "\">" + label + "</span>";
    const std::string href =
        "/_report?id=" + std::to_string(sequence) + (back.empty() ? "" : "&" + back);
    return Html("<a id=\"") + rel + "\" rel=\"" + rel + "\" href=\"" + Text(href) + "\">" + label +
           "</a>";
  };
  html += "<header><p><a href=\"" + Text(back.empty() ? "/" : "/?" + back) +
          "\">\xE2\x86\x90 All reports</a> <span class=\"beside\">" +
          neighbour(neighbours.previous, "prev", "\xE2\x80\xB9 previous") + " " +
          neighbour(neighbours.next, "next", "next \xE2\x80\xBA") + "</span></p><h1>Report " +
          Number(report.sequence) + "</h1></header>\n<main>\n";
  html += "<dl class=\"about\"><dt>Received (UTC)</dt><dd>" + Text(report.received_at) +
          "</dd><dt>Playtester</dt><dd>" + Text(PersonName(fields)) + "</dd><dt>E-mail</dt><dd>" +
          Text(ReadableDecodedText(fields.email)) + "</dd><dt>Record GUID</dt><dd><code>" +
          Text(PrintableRaw(fields.guid)) + "</code></dd></dl>\n";
  const Html play = PlayLink(report, launch);
  std::string map;
  // The first field with the map's name counts, and the name must match exactly. If it is missing
  // or empty, there is no map link.
  for (const ReportField& field : ReportFieldsOf(fields.report)) {
    if (field.name == launch.map) {
      map = field.value;
      break;
    }
  }
  const Html on_map = map.empty()
                          ? Html()
                          : "<a id=\"on-map\" href=\"" + Text("/_map?map=" + QueryEncode(map)) +
                                "\">On the map " + Text(map) + "</a>";
  // No empty paragraph when both links are missing, and a space only when both are there.
  if (!play.empty() || !on_map.empty()) {
    html += "<p>" + play + (play.empty() || on_map.empty() ? "" : " ") + on_map + "</p>\n";
  }
  html += "<table class=\"fields\"><thead><tr><th>Field</th><th>Value</th></tr></thead><tbody>\n";
  for (const ReportPart& part : ReportParts(fields.report)) {
    // Text that is no field has no name to show, so it fills both columns.
    html += part.is_field
                ? "<tr><th>" + Text(part.name) + "</th><td>" + Text(part.value) + "</td></tr>\n"
                : "<tr><td colspan=\"2\">" + Text(part.name) + "</td></tr>\n";
  }
  // This text is built from `report.fields` itself, not from the decoded fields above, and stands
  // beside its code page so that a wrongly decoded report can be examined. The links below name
  // the playtester by the decoded address.
  html +=
      "</tbody></table>\n<h2>As received</h2>\n<p class=\"raw\"><code>" +
      Text(PrintableRaw(RawStoreQuery(report.fields))) + "</code></p>\n<p>Code page " +
      Number(report.code_page) + "</p>\n" +
      "<p class=\"erase\"><a id=\"erase-report\" href=\"/_erase?report=" + Number(report.sequence) +
      "\">Erase this report</a> <a id=\"erase-playtester\" href=\"" +
      Text("/_erase?email=" + QueryEncode(ReadableDecodedText(fields.email))) +
      "\">Erase every report of this playtester</a> <a id=\"access-playtester\" href=\"" +
      Text("/_access?email=" + QueryEncode(ReadableDecodedText(fields.email))) +
      "\">This playtester's data (JSON)</a></p>\n</main>\n</body></html>\n";
  return html.str();
}

// The title goes both into the window's title and into the page, where the user can read it. The
// page has no link or form of its own; the last lines tell the user what a window that stays open
// means.
std::string RenderPlayPage(const std::string& title) {
  return (PageHead(title) + "<body class=\"launch\">\n<h1>Starting the game</h1>\n<p><code>" +
          Text(title) +
          "</code></p>\n<p>The COM Gateway on this computer closes this window and starts the game "
          "at that spot. If the window stays open, the gateway is not "
          "running.</p>\n</body></html>\n")
      .str();
}

}  // namespace reportlib
