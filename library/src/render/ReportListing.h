// The tab-separated listing that tests and scripts read (/_reports): one
// line per report, fields as stored but for their charset, tabs and line
// breaks escaped; or as a person reads them. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/ReportStore.h"

namespace reportlib {

// A field of a tab-separated listing, kept on its line: a backslash, tab, line
// feed or carriage return becomes a backslash followed by '\\', 't', 'n' or
// 'r', so every line holds one report and every tab separates two fields; a
// reader undoes these four.
std::string ListingField(std::string_view text);

// One line per report, in the given order: guid TAB received TAB last TAB
// first TAB email TAB report, the received time as ReceivedIso, each field as
// stored but for its charset (its bytes that are not UTF-8 decoded with the
// report's code page, "%XX" escapes kept), and written with ListingField.
std::string RenderReportListing(const std::vector<StoredReport>& reports);

// The same lines as a person reads them (the GUID and received time as
// above): the names and address as
// ReadableDecodedText, the report's fields as "name: value" joined by "; ",
// each field written with ListingField.
std::string RenderReadableListing(const std::vector<StoredReport>& reports);

}  // namespace reportlib
