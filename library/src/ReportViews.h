// The two views of the stored reports: the HTML page people read (newest
// first, every field escaped) and the tab-separated listing tests read
// (oldest first, fields as stored). Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ReportStore.h"

namespace reportlib {

// Escapes & < > " ' for use in HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// A whole HTML page with one table row per report, newest report first.
std::string RenderReportPage(const std::vector<StoredReport>& oldest_first);

// One line per report, oldest first: guid TAB last TAB first TAB email TAB report.
std::string RenderReportListing(const std::vector<StoredReport>& oldest_first);

}  // namespace reportlib
