// What a tester lead looks for: the conditions of the page, the listings and
// the exports, read from the request's parameters and written back into
// links, so that a filtered view is a link that can be shared. Pure functions.
//
//   who=TEXT          the playtester's last name, first name or e-mail contains TEXT
//   field=NAME        a report field called NAME ...
//   match=is|has      ... whose value is (the default) or contains ...
//   value=TEXT        ... TEXT
//   text=TEXT         TEXT anywhere in the report, its names or its address
//   from=YYYY-MM-DD   received on that day (UTC) or later
//   to=YYYY-MM-DD     received on that day (UTC) or earlier
// A day that the calendar does not have, or from after to, is malformed.
// Empty parameters count as absent, as a form sends them. "Contains" ignores
// the case of ASCII letters; "is" compares exactly.
#pragma once

#include <map>
#include <string>

namespace reportlib {

struct ReportFilter {
  enum class Match { kIs, kHas };
  std::string who;
  std::string field;
  Match match = Match::kIs;
  std::string value;
  std::string text;
  std::string from_day;
  std::string to_day;

  bool HasField() const { return !field.empty(); }
  bool IsEmpty() const {
    return who.empty() && field.empty() && text.empty() && from_day.empty() && to_day.empty();
  }
};

using RequestParams = std::multimap<std::string, std::string>;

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
