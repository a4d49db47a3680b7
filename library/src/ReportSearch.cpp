// ReportStore's reading side: every listing, page, chart and export goes
// through one condition built from a ReportFilter, so they all agree on
// which reports a filter means.
#include <sqlite3.h>

#include <algorithm>

#include "ReportStore.h"
#include "ReportViews.h"
#include "SqliteStatement.h"

namespace reportlib {
namespace {

constexpr const char* kColumns =
    "SELECT r.sequence, r.received_at, r.guid, r.last_name, r.first_name, r.email, r.report"
    " FROM reports r";

// A WHERE clause over `reports r` and the texts bound to its parameters, in order.
struct Condition {
  std::string sql;  // "" or " WHERE ..."
  std::vector<std::string> texts;

  void Add(const std::string& clause) { sql += (sql.empty() ? " WHERE " : " AND ") + clause; }
  // Numbers `text` as the next parameter and returns its name, "?N".
  std::string Bind(const std::string& text) {
    texts.push_back(text);
    return "?" + std::to_string(texts.size());
  }
};

// A LIKE pattern that finds `text` anywhere, its own '%', '_' and '\' taken literally.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// "a LIKE p OR b LIKE p ..." over `columns` for `text`. The names and the
// address are kept as the gateway sent them, in its ANSI code page, so text
// with letters beyond ASCII is looked for in Windows-1252 as well.
std::string AnyContains(Condition& condition, const std::vector<std::string>& columns,
                        const std::string& text) {
  std::vector<std::string> patterns = {ContainsPattern(text)};
  std::string ansi;
  if (ToWindows1252(text, ansi) && ansi != text) patterns.push_back(ContainsPattern(ansi));
  std::string clause;
  for (const std::string& pattern : patterns) {
    const std::string parameter = condition.Bind(pattern);
    for (const std::string& column : columns) {
      clause += (clause.empty() ? "" : " OR ") + column + " LIKE " + parameter + " ESCAPE '\\'";
    }
  }
  return clause;
}

Condition ConditionOf(const ReportFilter& filter) {
  Condition condition;
  if (!filter.who.empty()) {
    condition.Add(
        "(" + AnyContains(condition, {"r.last_name", "r.first_name", "r.email"}, filter.who) + ")");
  }
  if (filter.HasField()) {
    const std::string name = condition.Bind(filter.field);
    const bool has = filter.match == ReportFilter::Match::kHas;
    const std::string value = condition.Bind(has ? ContainsPattern(filter.value) : filter.value);
    condition.Add("r.sequence IN (SELECT sequence FROM report_fields WHERE name = " + name +
                  " AND value " + (has ? "LIKE " + value + " ESCAPE '\\'" : "= " + value) + ")");
  }
  if (!filter.text.empty()) {
    // The raw report finds parts that are not fields; the field table finds
    // decoded names and values ("door stuck" sent as "door%20stuck").
    const std::string text = condition.Bind(ContainsPattern(filter.text));
    const std::string like = " LIKE " + text + " ESCAPE '\\'";
    condition.Add("(r.sequence IN (SELECT sequence FROM report_fields WHERE name" + like +
                  " OR value" + like + ") OR " +
                  AnyContains(condition,
                              {"r.report", "r.last_name", "r.first_name", "r.email", "r.guid"},
                              filter.text) +
                  ")");
  }
  if (!filter.from_day.empty()) {
    condition.Add("r.received_at >= " + condition.Bind(filter.from_day));
  }
  if (!filter.to_day.empty()) {
    condition.Add("r.received_at < " + condition.Bind(DayAfter(filter.to_day)));
  }
  return condition;
}

// A filter of one field and days only: its counts need nothing but the field
// index, which holds each report's day (ReportStore.h).
bool IsFieldAndDaysOnly(const ReportFilter& filter) {
  return filter.HasField() && filter.who.empty() && filter.text.empty();
}

// The same filter as a WHERE clause over `report_fields f`.
Condition FieldConditionOf(const ReportFilter& filter) {
  Condition condition;
  condition.Add("f.name = " + condition.Bind(filter.field));
  if (filter.match == ReportFilter::Match::kHas) {
    condition.Add("f.value LIKE " + condition.Bind(ContainsPattern(filter.value)) + " ESCAPE '\\'");
  } else {
    condition.Add("f.value = " + condition.Bind(filter.value));
  }
  if (!filter.from_day.empty()) condition.Add("f.day >= " + condition.Bind(filter.from_day));
  if (!filter.to_day.empty()) condition.Add("f.day < " + condition.Bind(DayAfter(filter.to_day)));
  return condition;
}

// Prepares `sql` (built around `condition`) and binds the condition's texts;
// numbered parameters after them are the caller's, from `first_free` on.
Statement PrepareWith(sqlite3* db, const std::string& sql, const Condition& condition,
                      const char* operation, int& first_free) {
  Statement statement = Prepare(db, sql.c_str(), operation);
  for (size_t i = 0; i < condition.texts.size(); ++i) {
    Bind(db, statement.get(), static_cast<int>(i) + 1, condition.texts[i]);
  }
  first_free = static_cast<int>(condition.texts.size()) + 1;
  return statement;
}

// "?N" for the caller's parameter `index` (0-based) after the condition's.
std::string Parameter(const Condition& condition, size_t index) {
  return "?" + std::to_string(condition.texts.size() + 1 + index);
}

std::vector<ReportStore::Tally> ReadTallies(sqlite3* db, sqlite3_stmt* statement,
                                            const char* operation) {
  std::vector<ReportStore::Tally> tallies;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    tallies.push_back({ColumnText(statement, 0), sqlite3_column_int64(statement, 1)});
  }
  if (step != SQLITE_DONE) FailSql(db, operation);
  return tallies;
}

}  // namespace

std::vector<StoredReport> ReportStore::ReadReports(sqlite3* db, sqlite3_stmt* statement,
                                                   const char* operation) {
  std::vector<StoredReport> reports;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    StoredReport row;
    row.sequence = sqlite3_column_int64(statement, 0);
    row.received_at = ColumnText(statement, 1);
    row.fields.guid = ColumnText(statement, 2);
    row.fields.last_name = ColumnText(statement, 3);
    row.fields.first_name = ColumnText(statement, 4);
    row.fields.email = ColumnText(statement, 5);
    row.fields.report = ColumnText(statement, 6);
    reports.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) FailSql(db, operation);
  return reports;
}

int64_t ReportStore::Count(const ReportFilter& filter) {
  const bool by_field = IsFieldAndDaysOnly(filter);
  const Condition condition = by_field ? FieldConditionOf(filter) : ConditionOf(filter);
  const std::string sql =
      by_field ? "SELECT COUNT(DISTINCT f.sequence) FROM report_fields f" + condition.sql
               : "SELECT COUNT(*) FROM reports r" + condition.sql;
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "Count", free);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) FailSql(db, "Count");
  return sqlite3_column_int64(statement.get(), 0);
}

std::vector<StoredReport> ReportStore::Range(const ReportFilter& filter, int64_t offset,
                                             int64_t limit, Order order) {
  const bool by_field = IsFieldAndDaysOnly(filter);
  const Condition condition = by_field ? FieldConditionOf(filter) : ConditionOf(filter);
  const std::string direction = order == Order::kNewestFirst ? " DESC" : "";
  // SQLite takes a negative LIMIT as "no limit".
  const std::string limit_offset =
      " LIMIT " + Parameter(condition, 0) + " OFFSET " + Parameter(condition, 1);
  // A field's page is cut from the index before any report is read, so a
  // deep page does not walk the reports before it.
  const std::string sql =
      by_field ? kColumns +
                     std::string(
                         " WHERE r.sequence IN (SELECT DISTINCT f.sequence FROM"
                         " report_fields f") +
                     condition.sql + " ORDER BY f.sequence" + direction + limit_offset +
                     ") ORDER BY r.sequence" + direction
               : kColumns + condition.sql + " ORDER BY r.sequence" + direction + limit_offset;
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "Range", free);
  BindNumber(db, statement.get(), free, limit);
  BindNumber(db, statement.get(), free + 1, offset);
  return ReadReports(db, statement.get(), "Range");
}

std::vector<StoredReport> ReportStore::After(const ReportFilter& filter, int64_t after_sequence,
                                             int64_t limit, int64_t through) {
  Condition condition = ConditionOf(filter);
  condition.Add("r.sequence > " + Parameter(condition, 0));
  if (through >= 0) condition.Add("r.sequence <= " + Parameter(condition, 2));
  const std::string sql =
      kColumns + condition.sql + " ORDER BY r.sequence LIMIT " + Parameter(condition, 1);
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "After", free);
  BindNumber(db, statement.get(), free, after_sequence);
  BindNumber(db, statement.get(), free + 1, limit);
  if (through >= 0) BindNumber(db, statement.get(), free + 2, through);
  return ReadReports(db, statement.get(), "After");
}

bool ReportStore::Find(int64_t sequence, StoredReport& report) {
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  Statement statement =
      Prepare(db, (std::string(kColumns) + " WHERE r.sequence = ?").c_str(), "Find");
  BindNumber(db, statement.get(), 1, sequence);
  std::vector<StoredReport> found = ReadReports(db, statement.get(), "Find");
  if (found.empty()) return false;
  report = std::move(found.front());
  return true;
}

std::vector<ReportStore::Tally> ReportStore::CountPerDay(const ReportFilter& filter) {
  const bool by_field = IsFieldAndDaysOnly(filter);
  const Condition condition = by_field ? FieldConditionOf(filter) : ConditionOf(filter);
  const std::string sql =
      by_field ? "SELECT f.day, COUNT(DISTINCT f.sequence) FROM report_fields f" + condition.sql +
                     " GROUP BY f.day ORDER BY f.day"
               : "SELECT substr(r.received_at, 1, 10) AS day, COUNT(*) FROM reports r" +
                     condition.sql + " GROUP BY day ORDER BY day";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "CountPerDay", free);
  return ReadTallies(db, statement.get(), "CountPerDay");
}

std::vector<ReportStore::Tally> ReportStore::CountPerValue(const ReportFilter& filter,
                                                           const std::string& name, int64_t limit) {
  const bool by_field = IsFieldAndDaysOnly(filter);
  const Condition condition = by_field ? FieldConditionOf(filter) : ConditionOf(filter);
  std::string sql;
  if (by_field) {
    if (name == filter.field) {
      // The chart of the filter's own field: its values are in the index.
      sql = "SELECT f.value AS v, COUNT(DISTINCT f.sequence) AS n FROM report_fields f" +
            condition.sql + " AND f.name = " + Parameter(condition, 0);
    } else {
      // Another field of the same reports, through the table's key (sequence
      // first); the '+' keeps SQLite from walking the whole name index instead.
      sql =
          "SELECT g.value AS v, COUNT(DISTINCT g.sequence) AS n FROM report_fields f"
          " CROSS JOIN report_fields g ON g.sequence = f.sequence AND +g.name = " +
          Parameter(condition, 0) + condition.sql;
    }
  } else if (filter.IsEmpty()) {
    sql =
        "SELECT g.value AS v, COUNT(DISTINCT g.sequence) AS n FROM report_fields g"
        " WHERE g.name = " +
        Parameter(condition, 0);
  } else {
    // The field of each report that passes, through the table's key: a day's
    // reports cost a look-up each, not a walk through every value of the field.
    sql =
        "SELECT g.value AS v, COUNT(DISTINCT g.sequence) AS n FROM reports r"
        " CROSS JOIN report_fields g ON g.sequence = r.sequence AND +g.name = " +
        Parameter(condition, 0) + condition.sql;
  }
  sql += " GROUP BY v ORDER BY n DESC, v LIMIT " + Parameter(condition, 1);
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "CountPerValue", free);
  Bind(db, statement.get(), free, name);
  BindNumber(db, statement.get(), free + 1, limit);
  return ReadTallies(db, statement.get(), "CountPerValue");
}

int64_t ReportStore::LastSequence() {
  const ReadConnections::Lease reader = readers_.Take();
  Statement statement =
      Prepare(reader.db(), "SELECT COALESCE(MAX(sequence), 0) FROM reports", "LastSequence");
  if (sqlite3_step(statement.get()) != SQLITE_ROW) FailSql(reader.db(), "LastSequence");
  return sqlite3_column_int64(statement.get(), 0);
}

std::vector<std::string> ReportStore::FieldNames(const ReportFilter& filter, int64_t through,
                                                 int64_t limit, bool* more) {
  const Condition condition = ConditionOf(filter);
  // The names most reports hold first, one more than asked for to tell
  // whether any were left out; then the ones kept in the order of names.
  // The field table holds each report's number: the end of the set needs no
  // look at the reports.
  std::string sql = "SELECT f.name, COUNT(*) AS n FROM report_fields f WHERE 1";
  if (!filter.IsEmpty()) {
    sql += " AND f.sequence IN (SELECT r.sequence FROM reports r" + condition.sql + ")";
  }
  if (through >= 0) sql += " AND f.sequence <= " + Parameter(condition, 0);
  sql += " GROUP BY f.name ORDER BY n DESC, f.name LIMIT " + Parameter(condition, 1);
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "FieldNames", free);
  if (through >= 0) BindNumber(db, statement.get(), free, through);
  BindNumber(db, statement.get(), free + 1, limit < 0 ? -1 : limit + 1);
  std::vector<std::string> names;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    names.push_back(ColumnText(statement.get(), 0));
  }
  if (step != SQLITE_DONE) FailSql(db, "FieldNames");
  const bool left_out = limit >= 0 && static_cast<int64_t>(names.size()) > limit;
  if (left_out) names.pop_back();
  if (more != nullptr) *more = left_out;
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace reportlib
