// ReportStore's reading side: every listing, page, chart and export goes
// through one condition built from a ReportFilter, so they all agree on
// which reports a filter means.
#include <sqlite3.h>

#include <algorithm>

#include "CodePage.h"
#include "ReportStore.h"
#include "SqliteStatement.h"

namespace reportlib {
namespace {

constexpr const char* kColumns =
    "SELECT r.sequence, r.received_at, r.guid, r.last_name, r.first_name, r.email, r.report,"
    " r.code_page FROM reports r";

// A WHERE clause over `report_days d` (ReportIndex.h: a narrow row a report,
// so that a count or a page never reads the reports themselves) and the
// texts bound to its parameters, in order.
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

// Characters of UTF-8 text (bytes that do not continue one).
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The trigram index finds text of three characters or more; shorter text
// is looked for in every row of the table.
bool UsesTrigrams(const std::string& text) { return CharacterCount(text) >= 3; }

// `text` as one FTS5 phrase: a substring, in any case.
std::string Phrase(const std::string& text) {
  std::string phrase = "\"";
  for (char c : text) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + "\"";
}

// The reports whose indexed text (report_search) holds `text`.
std::string ReportsWithText(Condition& condition, const std::string& text) {
  if (UsesTrigrams(text)) {
    return "SELECT rowid FROM report_search WHERE report_search MATCH " +
           condition.Bind(Phrase(text));
  }
  return "SELECT rowid FROM report_search WHERE body LIKE " +
         condition.Bind(ContainsPattern(text)) + " ESCAPE '\\'";
}

// The values of the field `name` that hold `text`, from the field's distinct values.
std::string ValuesHolding(Condition& condition, const std::string& name,
                          const std::string& text) {
  if (UsesTrigrams(text)) {
    return "SELECT v.value FROM field_values v WHERE v.id IN (SELECT rowid FROM value_search"
           " WHERE value_search MATCH " +
           condition.Bind(Phrase(text)) + ") AND v.name = " + condition.Bind(name);
  }
  return "SELECT v.value FROM field_values v WHERE v.name = " + condition.Bind(name) +
         " AND v.value LIKE " + condition.Bind(ContainsPattern(text)) + " ESCAPE '\\'";
}

// One field condition over the field table as `alias`.
std::string FieldClause(Condition& condition, const FieldCondition& field,
                        const std::string& alias) {
  std::string clause = alias + ".name = " + condition.Bind(field.name);
  if (field.match == FieldCondition::Match::kIs) {
    clause += " AND " + alias + ".value = " + condition.Bind(field.value);
  } else if (!field.value.empty()) {
    clause += " AND " + alias + ".value IN (" + ValuesHolding(condition, field.name, field.value) +
              ")";
  }
  return clause;
}

// Text the library could not decode is never matched, nor text that asks for it.
bool MatchesNothing(const ReportFilter& filter) {
  if (HoldsUndecodable(filter.who) || HoldsUndecodable(filter.text)) return true;
  for (const FieldCondition& field : filter.fields) {
    if (HoldsUndecodable(field.value)) return true;
  }
  return false;
}

Condition ConditionOf(const ReportFilter& filter) {
  Condition condition;
  if (MatchesNothing(filter)) condition.Add("0");
  if (!filter.who.empty()) {
    condition.Add("d.tester IN (SELECT id FROM testers WHERE who LIKE " +
                  condition.Bind(ContainsPattern(filter.who)) + " ESCAPE '\\')");
  }
  for (const FieldCondition& field : filter.fields) {
    condition.Add("d.sequence IN (SELECT f.sequence FROM report_fields f WHERE " +
                  FieldClause(condition, field, "f") + ")");
  }
  if (!filter.text.empty()) {
    condition.Add("d.sequence IN (" + ReportsWithText(condition, filter.text) + ")");
  }
  if (!filter.from_day.empty()) {
    condition.Add("d.day >= " + condition.Bind(filter.from_day));
  }
  if (!filter.to_day.empty()) {
    condition.Add("d.day <= " + condition.Bind(filter.to_day));
  }
  return condition;
}

// A filter of one field and days only: its counts need nothing but the field
// index, which holds each report's day (ReportStore.h).
bool IsFieldAndDaysOnly(const ReportFilter& filter) {
  return filter.fields.size() == 1 && filter.who.empty() && filter.text.empty() &&
         !MatchesNothing(filter);
}

// The same filter as a WHERE clause over `report_fields f`.
Condition FieldConditionOf(const ReportFilter& filter) {
  Condition condition;
  condition.Add(FieldClause(condition, filter.fields.front(), "f"));
  if (!filter.from_day.empty()) condition.Add("f.day >= " + condition.Bind(filter.from_day));
  if (!filter.to_day.empty()) condition.Add("f.day <= " + condition.Bind(filter.to_day));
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
    // Reports stored before code pages were kept have none until indexed.
    row.code_page = sqlite3_column_type(statement, 7) == SQLITE_NULL
                        ? code_page_
                        : sqlite3_column_int(statement, 7);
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
               : "SELECT COUNT(*) FROM report_days d" + condition.sql;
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
               : kColumns + std::string(" WHERE r.sequence IN (SELECT d.sequence FROM report_days d") +
                     condition.sql + " ORDER BY d.sequence" + direction + limit_offset +
                     ") ORDER BY r.sequence" + direction;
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
  condition.Add("d.sequence > " + Parameter(condition, 0));
  if (through >= 0) condition.Add("d.sequence <= " + Parameter(condition, 2));
  const std::string sql = kColumns +
                          std::string(" WHERE r.sequence IN (SELECT d.sequence FROM report_days d") +
                          condition.sql + " ORDER BY d.sequence LIMIT " + Parameter(condition, 1) +
                          ") ORDER BY r.sequence";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "After", free);
  BindNumber(db, statement.get(), free, after_sequence);
  BindNumber(db, statement.get(), free + 1, limit);
  if (through >= 0) BindNumber(db, statement.get(), free + 2, through);
  return ReadReports(db, statement.get(), "After");
}

int64_t ReportStore::Beside(const ReportFilter& filter, int64_t sequence, bool later) {
  Condition condition = ConditionOf(filter);
  condition.Add(std::string("d.sequence ") + (later ? ">" : "<") + " " + Parameter(condition, 0));
  const std::string sql = "SELECT d.sequence FROM report_days d" + condition.sql +
                          " ORDER BY d.sequence" + (later ? "" : " DESC") + " LIMIT 1";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "Beside", free);
  BindNumber(db, statement.get(), free, sequence);
  const int step = sqlite3_step(statement.get());
  if (step == SQLITE_ROW) return sqlite3_column_int64(statement.get(), 0);
  if (step != SQLITE_DONE) FailSql(db, "Beside");
  return 0;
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
               : "SELECT d.day AS day, COUNT(*) FROM report_days d" +
                     condition.sql + " GROUP BY day ORDER BY day";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "CountPerDay", free);
  return ReadTallies(db, statement.get(), "CountPerDay");
}

std::vector<ReportStore::Tally> ReportStore::CountPerValue(const ReportFilter& filter,
                                                           const std::string& name, int64_t limit,
                                                           int64_t* others) {
  const bool by_field = IsFieldAndDaysOnly(filter);
  const Condition condition = by_field ? FieldConditionOf(filter) : ConditionOf(filter);
  std::string sql;
  if (by_field) {
    if (name == filter.fields.front().name) {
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
        "SELECT g.value AS v, COUNT(DISTINCT g.sequence) AS n FROM report_days d"
        " CROSS JOIN report_fields g ON g.sequence = d.sequence AND +g.name = " +
        Parameter(condition, 0) + condition.sql;
  }
  // Every value is counted before the most frequent are known; the ones
  // after `limit` are only summed (a field of free text has a value a report).
  sql += " GROUP BY v ORDER BY n DESC, v";
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "CountPerValue", free);
  Bind(db, statement.get(), free, name);
  std::vector<Tally> tallies;
  int64_t rest = 0;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (static_cast<int64_t>(tallies.size()) < limit) {
      tallies.push_back({ColumnText(statement.get(), 0), sqlite3_column_int64(statement.get(), 1)});
    } else {
      rest += sqlite3_column_int64(statement.get(), 1);
    }
  }
  if (step != SQLITE_DONE) FailSql(db, "CountPerValue");
  if (others) *others = rest;
  return tallies;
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
    sql += " AND f.sequence IN (SELECT d.sequence FROM report_days d" + condition.sql + ")";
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

namespace reportlib {

std::string ReportStore::MatchingSequences(const ReportFilter& filter,
                                           std::vector<std::string>& texts) {
  Condition condition = ConditionOf(filter);
  texts = condition.texts;
  return "SELECT d.sequence FROM report_days d" + condition.sql;
}

}  // namespace reportlib
