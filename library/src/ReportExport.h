// The filtered set as files for other programs, one report at a time so an
// export of any size is streamed (LibraryRoutes reads the set batch by batch):
//   CSV (RFC 4180, UTF-8, CR LF): a header "guid,received,last_name,
//     first_name,email" and one column per report field name in the set;
//   JSON Lines: one object per report.
// Text is as the page shows it (decoded with the report's code page, then
// ReadableText), so every export is valid
// UTF-8. A field that a report holds more than once gives its values joined
// by a line feed. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ReportStore.h"

namespace reportlib {

// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, a
// carriage return or a line feed.
std::string CsvField(std::string_view text);

std::string CsvHeader(const std::vector<std::string>& field_names);
// A report's line under that header.
std::string CsvLine(const StoredReport& report, const std::vector<std::string>& field_names);

// A JSON string, quotes included; `text` must be UTF-8.
std::string JsonString(std::string_view text);

// {"sequence":N,"guid":..,"received":..,"last_name":..,"first_name":..,
//  "email":..,"fields":{name:value,...},"report":<the query as received,
//  bytes outside printable ASCII as %XX>,"code_page":N} and a line feed.
std::string JsonLine(const StoredReport& report);
// The same object without the line feed.
std::string JsonObject(const StoredReport& report);

}  // namespace reportlib
