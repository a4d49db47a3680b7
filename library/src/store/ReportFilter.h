// What a tester lead looks for: the conditions of the page, the listings and
// the exports, read from the request's parameters and written back into
// links, so that a filtered view is a link that can be shared. Pure functions.
//
//   who=TEXT          the playtester's last name, first name or e-mail contains TEXT
//   field=NAME        a report field called NAME ...
//   match=is|has      ... whose value is (the default) or contains ...
//   value=TEXT        ... TEXT; field, match and value come again for more
//                     conditions, paired in their order, all of them to hold
//   text=TEXT         TEXT anywhere in the report, its names or its address
//   from=YYYY-MM-DD   received on that day (UTC) or later
//   to=YYYY-MM-DD     received on that day (UTC) or earlier
//   order=oldest      oldest first (newest first without it)
// A day that the calendar does not have, or from after to, is malformed.
// Empty parameters count as absent, as a form sends them. A text search and
// a field's "contains" ignore case, in any script; "is" compares exactly. Text is compared
// as the library decoded it (CodePage.h): a character that could not be
// decoded is never matched.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace reportlib {

struct FieldCondition {
  enum class Match { kIs, kHas };
  std::string name;
  Match match = Match::kIs;
  std::string value;
};

struct ReportFilter {
  using Match = FieldCondition::Match;
  std::string who;
  std::vector<FieldCondition> fields;
  std::string text;
  std::string from_day;
  std::string to_day;
  bool oldest_first = false;

  bool HasField() const { return !fields.empty(); }
  // The same conditions with one more field condition.
  ReportFilter With(const FieldCondition& condition) const {
    ReportFilter more = *this;
    more.fields.push_back(condition);
    return more;
  }
  bool IsEmpty() const {
    return who.empty() && fields.empty() && text.empty() && from_day.empty() && to_day.empty();
  }
};

using RequestParams = std::multimap<std::string, std::string>;

// Whether the filter names text the library could not decode, which never
// matches: no report passes it.
bool MatchesNothing(const ReportFilter& filter);

// Reads the filter; on a malformed parameter returns false and says why.
bool ReadReportFilter(const RequestParams& params, ReportFilter& filter, std::string& error);

// The filter's parameters, percent-encoded and joined by '&' ("" for none).
std::string FilterQuery(const ReportFilter& filter);

// `text` percent-encoded for a URL's query: everything but letters, digits
// and "-._~" as "%XX".
std::string QueryEncode(const std::string& text);

// A day of the calendar written "YYYY-MM-DD" (2024-02-29 is one, 2024-04-31 is not).
bool IsDay(const std::string& text);

// The day after `day`, which IsDay: the searches end a range of days there,
// so every search reads a day the same way.
std::string DayAfter(const std::string& day);

}  // namespace reportlib
