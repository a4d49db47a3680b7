/*
 * Reads a report filter from request parameters and writes it back as a query. ReadReportFilter
 * takes the single parameters through OneValue and the repeated ones through ReadFieldConditions,
 * then checks the order and the days; the first problem ends the reading with its reason.
 * FilterQuery is the way back and has to write what the reader accepts, with field, match and
 * value in step. The calendar helpers serve both the checks and DayAfter, which turns an inclusive
 * last day into an exclusive bound.
 */
#include "store/ReportFilter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "text/CodePage.h"

namespace reportlib {
namespace {

// The one value of a parameter; false when it comes more than once, since a
// shared link must mean one thing.
bool OneValue(const RequestParams& params, const char* name, std::string& value,
              std::string& error) {
  // An absent parameter therefore reads as "", the same as an empty one.
  value.clear();
  const auto range = params.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it != range.first) {
      error = std::string(name) + " is given more than once";
      return false;
    }
    value = it->second;
  }
  return true;
}

// Does no bounds check of its own: at + count must lie within the text, which IsDayShape ensures
// by testing the size first.
bool Digits(const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Leaves out empty values, so it does not suit a parameter whose emptiness has a meaning, such as
// a condition's value.
void AddParam(std::string& query, const char* name, const std::string& value) {
  if (value.empty()) return;
  if (!query.empty()) query += '&';
  query += name;
  query += '=';
  query += QueryEncode(value);
}


// A multimap keeps equal keys in the order they were inserted; pairing the n-th field, match and
// value depends on it.
std::vector<std::string> AllValues(const RequestParams& params, const char* name) {
  std::vector<std::string> values;
  const auto range = params.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
  return values;
}

// The field conditions: the n-th field, match and value together.
bool ReadFieldConditions(const RequestParams& params, std::vector<FieldCondition>& conditions,
                         std::string& error) {
  const std::vector<std::string> names = AllValues(params, "field");
  const std::vector<std::string> matches = AllValues(params, "match");
  const std::vector<std::string> values = AllValues(params, "value");
  // The longest list decides, and the shorter ones are filled up with "". A value beyond the last
  // field name is thus reported instead of dropped, and a missing match means "is".
  const size_t count = std::max({names.size(), matches.size(), values.size()});
  for (size_t i = 0; i < count; ++i) {
    FieldCondition condition;
    condition.name = i < names.size() ? names[i] : std::string();
    condition.value = i < values.size() ? values[i] : std::string();
    const std::string match = i < matches.size() ? matches[i] : std::string();
    if (match == "has") {
      condition.match = FieldCondition::Match::kHas;
    } else if (!match.empty() && match != "is") {
      error = "match is \"is\" or \"has\"";
      return false;
    }
    if (condition.name.empty()) {
      if (!condition.value.empty()) {
        error = "a field value needs the field's name";
        return false;
      }
      // A row with neither name nor value is a blank form row and is skipped, but it still uses up
      // its index, so later rows keep their own match and value.
      continue;
    }
    conditions.push_back(condition);
  }
  return true;
}

bool IsDayShape(const std::string& text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4) &&
         Digits(text, 5, 2) && Digits(text, 8, 2);
}

// `month` must be 1 to 12, as it indexes the table. By the leap rule 2000 and 2024 give February
// 29 days, 1900 and 2023 give 28.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Date {
  int year, month, day;
};

// Needs text that passed IsDayShape: std::stoi throws on text that does not start with a number.
Date DateOf(const std::string& day) {
  return {std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)), std::stoi(day.substr(8, 2))};
}

// Zero padding keeps the text at ten characters, so that written days sort in calendar order.
std::string Written(const Date& date) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// Why the parameter `name` is no day; "" when it is one.
std::string DayError(const char* name, const std::string& text) {
  const std::string given = std::string(name) + "=" + text;
  if (!IsDayShape(text)) return given + " is not a day written YYYY-MM-DD";
  const Date date = DateOf(text);
  if (date.year < 1) return given + ": there is no year 0";
  // The month has to be checked before the day, because DaysInMonth and kMonths are both indexed
  // by it.
  if (date.month < 1 || date.month > 12) return given + ": there is no month " + text.substr(5, 2);
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    return given + " is not a day: " + kMonths[date.month - 1] + " " + text.substr(0, 4) + " has " +
           std::to_string(DaysInMonth(date.year, date.month)) + " days";
  }
  return std::string();
}

}  // namespace

bool MatchesNothing(const ReportFilter& filter) {
  // Conditions must all hold, so a single one that can never match empties the whole result.
  if (HoldsUndecodable(filter.who) || HoldsUndecodable(filter.text)) return true;
  for (const FieldCondition& field : filter.fields) {
    if (HoldsUndecodable(field.value)) return true;
  }
  return false;
}

bool IsDay(const std::string& text) { return DayError("day", text).empty(); }

// Takes only a day that passes IsDay. "2024-02-28" gives "2024-02-29", "2023-02-28" gives
// "2023-03-01", and "2023-12-31" carries through the month into "2024-01-01".
std::string DayAfter(const std::string& day) {
  // After the last day that four digits can write, a bound that still sorts after it as text.
  if (day == "9999-12-31") return "9999-12-32";
  Date date = DateOf(day);
  if (++date.day > DaysInMonth(date.year, date.month)) {
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return Written(date);
}

bool ReadReportFilter(const RequestParams& params, ReportFilter& filter, std::string& error) {
  // Starts from a fresh filter, so nothing of an earlier reading survives. After a failure it may
  // be partly filled and is not meant for use.
  filter = ReportFilter();
  std::string order;
  if (!OneValue(params, "who", filter.who, error) ||
      !OneValue(params, "text", filter.text, error) ||
      !OneValue(params, "from", filter.from_day, error) ||
      !OneValue(params, "to", filter.to_day, error) ||
      !OneValue(params, "order", order, error) ||
      !ReadFieldConditions(params, filter.fields, error)) {
    return false;
  }
  if (order == "oldest") {
    filter.oldest_first = true;
  } else if (!order.empty() && order != "newest") {
    error = "order is \"newest\" or \"oldest\"";
    return false;
  }
  for (const auto& [name, day] :
       {std::pair<const char*, const std::string*>{"from", &filter.from_day},
        {"to", &filter.to_day}}) {
    // DayError returns "" for a good day, and the next line takes any text in `error` as a
    // failure, so `error` has to be empty on entry.
    if (!day->empty()) error = DayError(name, *day);
    if (!error.empty()) return false;
  }
  // Days written YYYY-MM-DD compare as text in calendar order.
  if (!filter.from_day.empty() && !filter.to_day.empty() && filter.from_day > filter.to_day) {
    error = "from=" + filter.from_day + " is after to=" + filter.to_day;
    return false;
  }
  return true;
}

std::string QueryEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps bytes above 127 positive, so that c >> 4 stays within the 16 digits. A
  // space becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FilterQuery(const ReportFilter& filter) {
  std::string query;
  AddParam(query, "who", filter.who);
  for (const FieldCondition& condition : filter.fields) {
    // AddParam would skip an empty name and shift the pairs; ReadFieldConditions never stores a
    // condition without one. The match written next is never empty, so the value can follow with a
    // plain '&'.
    AddParam(query, "field", condition.name);
    // Each condition names its match, so that the pairs stay in step.
    AddParam(query, "match", condition.match == FieldCondition::Match::kHas ? "has" : "is");
    // An empty value is a condition of its own ("is empty"), kept in the link.
    query += "&value=" + QueryEncode(condition.value);
  }
  AddParam(query, "text", filter.text);
  AddParam(query, "from", filter.from_day);
  AddParam(query, "to", filter.to_day);
  // Newest first is the reader's default and needs no parameter.
  if (filter.oldest_first) AddParam(query, "order", "oldest");
  return query;
}

}  // namespace reportlib
