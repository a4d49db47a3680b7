// Reading the two queries of the upload exchange from a raw request target.
//
// The gateway percent-encodes only its verification query. Its store query
// arrives unencoded and in a fixed order, and its tail is the report itself, an
// arbitrary query fragment that may hold '&', '=' and '%'. So the store query
// is read by position from the raw target, never as name=value parameters.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reportlib {

// Decodes every "%XX" escape (hexadecimal digits of either case); all other
// bytes, '+' included, are kept. Empty when a '%' lacks two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

// The same escapes decoded, but a '%' without two hexadecimal digits stays as
// it is.
std::string LenientDecode(std::string_view text);

// True for the 38-character record GUID text: "{8-4-4-4-12}" in hexadecimal.
bool IsRecordGuidText(std::string_view text);

// The fields of a store query: the GUID and the report exactly as received,
// the names and the address percent-decoded (kept as received when they are
// not valid escaped text).
struct StoreQuery {
  std::string guid;
  std::string last_name;
  std::string first_name;
  std::string email;
  std::string report;
};

enum class QueryKind { kVerify, kStore, kMalformed };

struct LibraryQuery {
  QueryKind kind = QueryKind::kMalformed;
  std::string verify_guid;  // decoded; set for kVerify
  StoreQuery store;         // set for kStore
};

// Classifies the query of a request target ("/page?query"):
//   "VerifyRecord=" + encoded GUID                       -> kVerify (any GUID text)
//   "VerifyKey=" + GUID + "&vLastName=" + last + "&vFirstName=" + first +
//   "&vEmailAddress=" + email + "&" + report             -> kStore (GUID in its 38-character form)
// Anything else, a target without '?' included, is kMalformed.
LibraryQuery ParseLibraryQuery(std::string_view target);

}  // namespace reportlib
