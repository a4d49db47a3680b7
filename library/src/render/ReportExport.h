// The filtered set as files for other programs, one report at a time so an
// export of any size is streamed (BrowseRoutes reads the set batch by batch):
//   CSV (RFC 4180, UTF-8 with a byte-order mark so that Excel reads it as
//     UTF-8, CR LF): a header "sequence,guid,received,last_name,first_name,
//     email", one column per report field name (at most kCsvFieldColumns of
//     them) and, when the set holds more names, "other_fields";
//   JSON Lines: one object per report.
// Text is as the page shows it (decoded with the report's code page, then
// ReadableText), so every export is valid
// UTF-8; the received time is ISO 8601 UTC ("2026-03-01T10:20:30.456Z"). A
// field that a report holds more than once gives its values joined by a line
// feed. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/ReportStore.h"
#include "text/Json.h"

namespace reportlib {

// Field columns at most in a CSV export: the names most reports of the set
// hold. A spreadsheet stays usable, and a set whose every report names its
// own fields does not grow a column per report.
constexpr size_t kCsvFieldColumns = 200;

// One CSV cell. Text that a spreadsheet would take for a formula (starting
// with '=', '+', '-', '@', a tab or a carriage return) gets a leading "'",
// unless it is a plain number ("-12.5" stays a number). Quoted (quotes
// doubled) when it holds a comma, a quote, a carriage return or a line feed.
std::string CsvField(std::string_view text);

// The columns of a CSV export, fixed before its first line.
struct CsvColumns {
  CsvColumns(std::vector<std::string> field_names, bool other_fields);
  std::vector<std::string> field_names;
  std::unordered_map<std::string, size_t> column_of;
  // The fields of names without a column, "name=value" a line each, go here.
  bool other_fields = false;
};

// The byte-order mark, then the header line.
std::string CsvHeader(const CsvColumns& columns);
// A report's line under that header.
std::string CsvLine(const StoredReport& report, const CsvColumns& columns);

// {"sequence":N,"guid":..,"received":..,"last_name":..,"first_name":..,
//  "email":..,"fields":{name:value,...},"report":<the query as received,
//  bytes outside printable ASCII as %XX>,"code_page":N} and a line feed.
std::string JsonLine(const StoredReport& report);
// The same object without the line feed.
std::string JsonObject(const StoredReport& report);

}  // namespace reportlib
