/*
 * Answers the reading side of the library: the report page, single reports, play pages, exports,
 * listings and counters. A handler first reads and checks its parameters, and a helper that
 * returns false has already written the error answer, so the handler must return at once. It then
 * asks the store in the route context and hands the rows to a renderer or a JSON builder. Exports
 * differ: the handler only fixes the set and its columns, and a provider that runs after it has
 * returned reads the store batch by batch. The handlers keep no state of their own between
 * requests.
 */
#include "routes/BrowseRoutes.h"

#include <algorithm>
#include <memory>

#include "render/LibraryPages.h"
#include "render/PageScript.h"
#include "render/ReportExport.h"
#include "render/ReportListing.h"
#include "render/Stylesheet.h"
#include "routes/RouteParams.h"
#include "store/ReportFields.h"

namespace reportlib {
namespace {

constexpr int64_t kReportsPerPage = 50;
constexpr int64_t kChartValues = 12;
// Fields offered for the chart at most (a report may name any field).
constexpr int64_t kChartFieldsListed = 200;
// Reports read from the store at a time while an export streams: a reading
// connection is held, and the search time limit counted, for one batch,
// never for a whole export.
constexpr int64_t kExportBatch = 500;
// Reports at most in one listing request.
constexpr int64_t kMaxListing = 1000;

// Writes the tallies in the order given, so key "a" counted twice gives [{"key":"a","count":2}]
// and no tallies give [].
std::string JsonTallies(const std::vector<ReportStore::Tally>& tallies) {
  std::string json = "[";
  for (const ReportStore::Tally& tally : tallies) {
    // A size of 1 means that only the bracket is there, so the first entry gets no comma.
    json += (json.size() > 1 ? "," : "") + std::string("{\"key\":") + JsonString(tally.key) +
            ",\"count\":" + std::to_string(tally.count) + "}";
  }
  return json + "]";
}

// The JSON twin of RenderReportPage, built from the same rows and view, so both forms of the page
// report the same numbers.
std::string JsonReportPage(const std::vector<StoredReport>& rows, const ReportPageView& view) {
  std::string json = "{\"count\":" + std::to_string(view.page.matching) +
                     ",\"page\":" + std::to_string(view.page.number) +
                     ",\"per_page\":" + std::to_string(view.page.per_page) +
                     ",\"order\":" + (view.filter.oldest_first ? "\"oldest\"" : "\"newest\"") +
                     ",\"index_complete\":" + (view.index_complete ? "true" : "false") +
                     ",\"reports\":[";
  for (size_t i = 0; i < rows.size(); ++i) json += (i ? "," : "") + JsonObject(rows[i]);
  // "newest_only" tells a script that the chart is partial: with 120 matching reports and 100
  // counted it is true, with 120 counted it is false.
  json += "],\"per_day\":" + JsonTallies(view.per_day) +
          ",\"chart\":{\"field\":" + JsonString(view.chart_field) +
          ",\"values\":" + JsonTallies(view.per_value) +
          ",\"others\":" + std::to_string(view.other_values) +
          // The reports the chart counted: all that match, or the newest of them.
          ",\"counted\":" + std::to_string(view.chart_reports) +
          ",\"newest_only\":" + (view.chart_reports < view.page.matching ? "true" : "false") +
          "}}\n";
  return json;
}

// The report named by ?id=N; answers 400 or 404 and returns false otherwise.
bool RequestedReport(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context, StoredReport& report) {
  int64_t id = 0;
  // A missing id is tested for by itself, so that it is refused here and not taken as the default
  // 0.
  if (!request.has_param("id") || !NumberParam(request, "id", 0, 1, INT64_MAX / 2, id)) {
    BadParameters(response, "id is a report's number");
    return false;
  }
  if (!context.store->Find(id, report)) {
    AnswerLine(response, 404, "no report " + std::to_string(id));
    return false;
  }
  return true;
}

// Streams the filtered set up to the report numbered `through`: `line`
// writes one report, `header` (once) what comes first. A batch that runs
// past the search time limit ends the download unfinished.
void StreamExport(HttpResponse& response, const RouteContext& context, ReportFilter filter,
                  int64_t through, const char* content_type, const char* file_name,
                  std::string header, std::function<std::string(const StoredReport&)> line) {
  struct Progress {
    int64_t after = 0;
    bool header_sent = false;
  };
  // The provider is called once per batch and its captured copies are const, so the position lives
  // behind a shared pointer that each call can update.
  auto progress = std::make_shared<Progress>();
  // The pointer is copied out of the context because the provider captures by value and outlives
  // this call.
  ReportStore* store = context.store;
  response.set_header("Content-Disposition",
                      std::string("attachment; filename=\"") + file_name + "\"");
  response.set_chunked_content_provider(content_type, [=](DataSink& sink) {
    std::string chunk;
    // The header goes out with the first batch, so an export with no matching reports still sends
    // its CSV header.
    if (!progress->header_sent) {
      chunk = header;
      progress->header_sent = true;
    }
    std::vector<StoredReport> batch;
    try {
      batch = store->After(filter, progress->after, kExportBatch, through);
    } catch (const SearchTimedOut&) {
      return false;
    }
    for (const StoredReport& report : batch) chunk += line(report);
    // The next batch continues from the last number read, not from a row offset, so a report
    // erased meanwhile does not shift the rest.
    if (!batch.empty()) progress->after = batch.back().sequence;
    // The chunk is empty when a JSON Lines export matches nothing or the last full batch ended the
    // set; a chunk of length zero would mean the end of a chunked body, so none is written.
    if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
    // A short batch is the last one: 1200 reports go as 500, 500 and 200, while 1000 need a third,
    // empty batch to finish.
    if (static_cast<int64_t>(batch.size()) < kExportBatch) sink.done();
    return true;
  });
}

void HandleExport(const HttpRequest& request, HttpResponse& response,
                  const RouteContext& context, bool csv) {
  ReportFilter filter;
  if (!RequestFilter(request, response, filter)) return;
  // The set ends with the newest report of this moment: reports stored while
  // it streams are the next export's, so the columns fit every line.
  const int64_t through = context.store->LastSequence();
  if (csv) {
    bool more = false;
    // The columns must be known before the first line, so the field names are gathered over the
    // whole set first. make_shared takes `more` by reference, so its value is read after
    // FieldNames has set it.
    auto columns = std::make_shared<CsvColumns>(
        context.store->FieldNames(filter, through, kCsvFieldColumns, &more), more);
    // The lambda holds its own share of the columns, which keeps them alive until the last line is
    // written.
    StreamExport(response, context, filter, through, "text/csv; charset=utf-8", "reports.csv",
                 CsvHeader(*columns),
                 [columns](const StoredReport& report) { return CsvLine(report, *columns); });
  } else {
    StreamExport(response, context, filter, through, "application/jsonl; charset=utf-8",
                 "reports.jsonl", std::string(), JsonLine);
  }
}

}  // namespace

void HandleReportPage(const HttpRequest& request, HttpResponse& response,
                      const RouteContext& context) {
  ReportPageView view;
  if (!RequestFilter(request, response, view.filter)) return;
  view.launch = context.launch;
  view.index_complete = context.store->Progress().complete;
  view.chart_field = request.get_param_value("chart");
  // This must be noted before the fallback below fills the field in, or a default chart would look
  // like a chosen one. An empty ?chart= counts as not chosen.
  view.chart_field_chosen = !view.chart_field.empty();
  if (!view.chart_field_chosen) view.chart_field = context.launch.map;
  view.known_fields = context.store->KnownFields(kChartFieldsListed);
  view.page.per_page = kReportsPerPage;
  // The upper limit keeps (number - 1) * kReportsPerPage below half of INT64_MAX, so the row
  // offset cannot overflow.
  if (!NumberParam(request, "page", 1, 1, INT64_MAX / (2 * kReportsPerPage), view.page.number)) {
    return BadParameters(response, "no such page");
  }
  // One call brings the count, the rows and both charts. It comes before the last page is known,
  // since that depends on the count it returns.
  ReportStore::Overview overview =
      context.store->Look(view.filter, view.chart_field, kChartValues,
                          (view.page.number - 1) * kReportsPerPage, kReportsPerPage,
                          view.filter.oldest_first ? ReportStore::Order::kOldestFirst
                                                   : ReportStore::Order::kNewestFirst);
  view.page.matching = overview.matching;
  // Rounds up: 120 reports at 50 a page make (120 + 49) / 50 = 3 pages. With no match the maximum
  // gives 1, so page 1 of an empty result is still shown and page 2 is refused.
  const int64_t pages =
      std::max<int64_t>(1, (view.page.matching + kReportsPerPage - 1) / kReportsPerPage);
  if (view.page.number > pages) return BadParameters(response, "no such page");
  // A reference into the overview, which must outlive both renderings below; the moves that follow
  // take other members and leave the rows in place.
  const std::vector<StoredReport>& rows = overview.rows;
  view.per_day = std::move(overview.per_day);
  view.per_value = std::move(overview.per_value);
  view.other_values = overview.other_values;
  view.chart_reports = overview.chart_reports;
  if (WantsJson(request)) return response.set_content(JsonReportPage(rows, view), kJsonType);
  response.set_content(RenderReportPage(rows, view), kHtmlType);
}

void HandleDetail(const HttpRequest& request, HttpResponse& response, const RouteContext& context) {
  ReportFilter filter;
  StoredReport report;
  // The report is found by its number alone, so it is shown even when the filter would exclude it;
  // the filter steers the neighbours and the links.
  if (!RequestFilter(request, response, filter) ||
      !RequestedReport(request, response, context, report)) {
    return;
  }
  // Previous and next as the list shows them: newer above, unless oldest first.
  const bool oldest_first = filter.oldest_first;
  Neighbours neighbours;
  // The last argument asks for the newer side when true: in a newest-first list previous is newer
  // and next is older, and oldest first swaps the two.
  neighbours.previous = context.store->Beside(filter, report.sequence, oldest_first ? false : true);
  neighbours.next = context.store->Beside(filter, report.sequence, oldest_first ? true : false);
  if (WantsJson(request)) {
    return response.set_content("{\"report\":" + JsonObject(report) +
                                    ",\"previous\":" + std::to_string(neighbours.previous) +
                                    ",\"next\":" + std::to_string(neighbours.next) + "}\n",
                                kJsonType);
  }
  response.set_content(RenderReportDetail(report, context.launch, FilterQuery(filter), neighbours),
                       kHtmlType);
}

void HandlePlay(const HttpRequest& request, HttpResponse& response, const RouteContext& context) {
  StoredReport report;
  if (!RequestedReport(request, response, context, report)) return;
  // An empty title is how PlayTitle says that the report's fields name no place, which becomes the
  // 404 below.
  const std::string title = PlayTitle(ReportFieldsOf(TextOf(report).report), context.launch);
  if (title.empty()) return AnswerLine(response, 404, "this report names no place in the game");
  response.set_content(RenderPlayPage(title), kHtmlType);
}

void HandleCsvExport(const HttpRequest& request, HttpResponse& response,
                     const RouteContext& context) {
  HandleExport(request, response, context, true);
}

void HandleJsonlExport(const HttpRequest& request, HttpResponse& response,
                       const RouteContext& context) {
  HandleExport(request, response, context, false);
}

void HandleStylesheet(const HttpRequest&, HttpResponse& response, const RouteContext&) {
  response.set_content(kLibraryStylesheet, "text/css; charset=utf-8");
}

void HandleScript(const HttpRequest&, HttpResponse& response, const RouteContext&) {
  response.set_content(kLibraryScript, "text/javascript; charset=utf-8");
}

void HandleListing(const HttpRequest& request, HttpResponse& response,
                   const RouteContext& context) {
  int64_t offset = 0, limit = 0;
  // Without a limit the request gets the full 1000. The bound on offset leaves room to add the
  // limit without overflow.
  if (!NumberParam(request, "offset", 0, 0, INT64_MAX / 2, offset) ||
      !NumberParam(request, "limit", kMaxListing, 1, kMaxListing, limit)) {
    return BadParameters(response);
  }
  const std::string view = request.get_param_value("view");
  // An unknown view is refused before the store is read, so a misspelt name does not quietly give
  // the tab-separated form.
  if (view != "" && view != "readable") return BadParameters(response);
  ReportFilter filter;
  if (!RequestFilter(request, response, filter)) return;
  // The order is fixed here whatever the filter says, so that offsets count from the oldest report
  // and a script can page forward while new reports arrive.
  const auto rows = context.store->Range(filter, offset, limit, ReportStore::Order::kOldestFirst);
  response.set_content(view.empty() ? RenderReportListing(rows) : RenderReadableListing(rows),
                       kTextType);
}

void HandleStats(const HttpRequest&, HttpResponse& response, const RouteContext& context) {
  response.set_content(
      context.stats->Describe() + "reports " + std::to_string(context.store->Count()) + "\n",
      "text/plain");
}

}  // namespace reportlib
