// The views of the stored reports: how a person reads a stored field (every
// field decoded once for reading and escaped; the pages are in LibraryPages)
// and the tab-separated listing tests and scripts read (oldest first, fields
// as stored, tabs and line breaks escaped). Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ReportStore.h"
#include "text/ReadableText.h"

namespace reportlib {

// Escapes & < > " ' for use in HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// The head of every page: the title, the library's stylesheet and script.
std::string PageHead(const std::string& title);

// The bar between the pages of a list: "page N of M", with links to the
// newer (previous) and older (next) page where there is one; `link` gives
// a page's URL.
std::string PagesNav(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link);

// A field of a tab-separated listing, kept on its line: a backslash, tab, line
// feed or carriage return becomes a backslash followed by '\\', 't', 'n' or
// 'r', so every line holds one report and every tab separates two fields; a
// reader undoes these four.
std::string ListingField(std::string_view text);

// A report (a query fragment) as readable lines: one per '&'-separated part,
// "name: value" for a part holding '=', the decoded part otherwise. Parts are
// cut before decoding, so an encoded "%26" stays inside its value.
std::vector<std::string> ReadableReport(std::string_view raw);

// Raw bytes as printable ASCII: bytes outside it become "%XX", as they
// would stand in a request line.
std::string PrintableRaw(std::string_view raw);

// The store query exactly as the library received it.
std::string RawStoreQuery(const StoreQuery& fields);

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
