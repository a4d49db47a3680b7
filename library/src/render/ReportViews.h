// A stored report as the pages show it: its parts as readable lines, and
// the bytes as received (decoding for reading is text/ReadableText.h; the
// pages escape with Html.h). Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/ReportStore.h"
#include "text/ReadableText.h"

namespace reportlib {

// A report (a query fragment) as readable lines: one per '&'-separated part,
// "name: value" for a part holding '=', the decoded part otherwise. Parts are
// cut before decoding, so an encoded "%26" stays inside its value.
std::vector<std::string> ReadableReport(std::string_view raw);

// Raw bytes as printable ASCII: bytes outside it become "%XX", as they
// would stand in a request line.
std::string PrintableRaw(std::string_view raw);

// The store query exactly as the library received it.
std::string RawStoreQuery(const StoreQuery& fields);

}  // namespace reportlib
