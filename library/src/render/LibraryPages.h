// The HTML pages a tester lead reads, all styled by the library's own
// stylesheet (/_library.css) and needing nothing from elsewhere:
//   the report page   filters on top, the count of matching reports, the
//                     overview charts, compact rows (a report's first fields
//                     on one line), paging; every link keeps the filter
//   a report's page   the whole report, the raw query, "Play here"
//   the play page     a small page whose title is a launch request, opened in
//                     a pop-up window that the designer's gateway closes
// Pure functions; every text from a report is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/PlayHere.h"
#include "store/ReportFilter.h"
#include "store/ReportStore.h"

namespace reportlib {

struct ReportPage {
  int64_t number = 1;  // 1: the newest reports
  int64_t per_page = 50;
  int64_t matching = 0;  // reports that pass the filter (all when there is none)
};

struct ReportPageView {
  ReportFilter filter;
  std::string chart_field;          // the field of the per-value chart
  bool chart_field_chosen = false;  // named in the URL (kept in links)
  std::vector<std::string> known_fields;  // what the chart's field is chosen from
  ReportPage page;
  std::vector<ReportStore::Tally> per_day;
  std::vector<ReportStore::Tally> per_value;
  int64_t other_values = 0;     // reports of the chart's values after per_value
  int64_t chart_reports = 0;    // the reports the value chart counted (the newest when fewer)
  bool index_complete = true;  // false while the store rebuilds its indexes
  LaunchFields launch;
};

// The reports before and after one within the page's filter, in the
// order of the page; 0 where there is none.
struct Neighbours {
  int64_t previous = 0;
  int64_t next = 0;
};

// The page's own URL for another page number, filter and chart kept.
std::string ViewLink(const ReportPageView& view, int64_t page_number);

std::string RenderReportPage(const std::vector<StoredReport>& newest_first,
                             const ReportPageView& view);

// `back` is the report page's query to return to ("" for the first page).
std::string RenderReportDetail(const StoredReport& report, const LaunchFields& launch,
                               const std::string& back, const Neighbours& neighbours = {});

// The page that a "Play here" link opens: its title is exactly `title`.
std::string RenderPlayPage(const std::string& title);

}  // namespace reportlib
