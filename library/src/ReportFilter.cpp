/*
 * Converts between request parameters and a ReportFilter in both directions. ReadReportFilter
 * takes the single parameters through OneValue and the repeated field, match and value through
 * ReadFieldConditions, and stops at the first one refused with the reason in error. FilterQuery
 * writes the parameters back through AddParam and QueryEncode. Field conditions are paired by
 * position alone, so reader and writer both depend on the three lists staying in step.
 */
#include "ReportFilter.h"

#include <algorithm>

namespace reportlib {
namespace {

// The one value of a parameter; false when it comes more than once, since a
// shared link must mean one thing.
bool OneValue(const RequestParams& params, const char* name, std::string& value,
              std::string& error) {
  // An absent parameter leaves the value empty, which counts as no condition.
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

bool Digits(const std::string& text, size_t at, size_t count) {
  // There is no bounds check here: the caller must know that text reaches at + count, as IsDay
  // does by testing the length first.
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

void AddParam(std::string& query, const char* name, const std::string& value) {
  if (value.empty()) return;
  if (!query.empty()) query += '&';
  query += name;
  query += '=';
  query += QueryEncode(value);
}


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
  // The longest list sets the count and the shorter ones read as empty: with two fields and one
  // match, the second match is empty and is accepted like "is".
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
    // A row with neither name nor value is skipped, though its match has already been checked. A
    // name with an empty value remains a condition.
    if (condition.name.empty()) {
      if (!condition.value.empty()) {
        error = "a field value needs the field's name";
        return false;
      }
      continue;
    }
    conditions.push_back(condition);
  }
  return true;
}

}  // namespace

bool IsDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!Digits(text, 0, 4) || !Digits(text, 5, 2) || !Digits(text, 8, 2)) return false;
  // The digit checks above keep std::stoi from throwing.
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool ReadReportFilter(const RequestParams& params, ReportFilter& filter, std::string& error) {
  // Nothing of the caller's earlier filter survives. After a false return the filter may be partly
  // filled.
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
  for (const std::string* day : {&filter.from_day, &filter.to_day}) {
    if (!day->empty() && !IsDay(*day)) {
      error = "a day is written YYYY-MM-DD";
      return false;
    }
  }
  return true;
}

std::string QueryEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep c >> 4 within 0 to 15, so the byte 0xC3 becomes %C3; a negative char would
  // index outside kHex.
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
    // AddParam drops an empty value, so a condition must have a name: otherwise its match and
    // value would stand alone and shift the pairing. ReadFieldConditions lets no nameless
    // condition through.
    AddParam(query, "field", condition.name);
    // Each condition names its match, so that the pairs stay in step.
    AddParam(query, "match", condition.match == FieldCondition::Match::kHas ? "has" : "is");
    // An empty value is a condition of its own ("is empty"), kept in the link.
    query += "&value=" + QueryEncode(condition.value);
  }
  AddParam(query, "text", filter.text);
  AddParam(query, "from", filter.from_day);
  AddParam(query, "to", filter.to_day);
  // Newest first needs no parameter, since the reader treats a missing order the same as "newest".
  if (filter.oldest_first) AddParam(query, "order", "oldest");
  return query;
}

}  // namespace reportlib
