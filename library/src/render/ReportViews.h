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

namespace reportlib {

// Escapes & < > " ' for use in HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// The head of every page: the title, the library's stylesheet and script.
std::string PageHead(const std::string& title);

// The bar between the pages of a list: "page N of M", with links to the
// newer (previous) and older (next) page where there is one; `link` gives
// a page's URL.
std::string PagesNav(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link);

// A stored field as a person reads it, in UTF-8: "%XX" escapes decoded (a
// '%' without two hexadecimal digits stays as it is; '+' stays '+'), text
// that is not UTF-8 read as Windows-1252 (the gateway sends the playtester's
// ANSI text), CR LF as one line break, and other control bytes shown as U+FFFD.
std::string ReadableText(std::string_view raw);

// Stored bytes as UTF-8 text, decoded as the page decodes them: text that is
// UTF-8 stays as it is, any other is read as Windows-1252 (the gateway sends
// the playtester's ANSI text). Nothing else changes: "%XX" escapes and
// control bytes stay. Every listing and export writes its fields through
// this, so it is valid UTF-8 whatever arrived.
std::string Utf8Text(std::string_view bytes);

// The received time as stored ("YYYY-MM-DD HH:MM:SS.SSS", UTC) in ISO 8601
// with its zone, for programs: "YYYY-MM-DDTHH:MM:SS.SSSZ".
std::string ReceivedIso(const std::string& received_at);

// A field the library keeps decoded (the names and the address) as a person
// reads it: ReadableText without decoding a second time, so a name that holds
// "%3C" shows "%3C".
std::string ReadableDecodedText(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes, the code page the gateway's playtesters
// type their names in; false when a character has no place in it.
bool ToWindows1252(std::string_view utf8, std::string& bytes);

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
