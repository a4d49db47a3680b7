// SqliteReportStore's reading side: every listing, page, chart and export goes
// through one condition built from a ReportFilter, so they all agree on
// which reports a filter means.
#include <locale.h>
#include <sqlite3.h>
#include <wctype.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "store/sqlite/ReportIndex.h"
#include "store/sqlite/SqliteReportStore.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/sqlite/TrigramSearch.h"
#include "text/CaseFolding.h"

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

// holds_folded(text, part): whether `part` is found in `text`, in any case.
void HoldsFolded(sqlite3_context* context, int, sqlite3_value** values) {
  const unsigned char* text = sqlite3_value_text(values[0]);
  const unsigned char* part = sqlite3_value_text(values[1]);
  if (!text || !part) return sqlite3_result_int(context, 0);
  const std::string folded = Folded(reinterpret_cast<const char*>(text));
  sqlite3_result_int(context,
                     folded.find(Folded(reinterpret_cast<const char*>(part))) != std::string::npos);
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

// The reports whose indexed text (report_search) holds `text`.
std::string ReportsWithText(Condition& condition, const std::string& text) {
  if (UsesTrigrams(text)) {
    const TrigramQuery query = TrigramQueryOf(text);
    return "SELECT rowid FROM report_search WHERE " +
           TrigramCondition("report_search", query, condition.Bind(query.match));
  }
  return "SELECT rowid FROM report_search WHERE holds_folded(body, " + condition.Bind(text) + ")";
}

// The values of the field `name` that hold `text`, from the field's distinct values.
std::string ValuesHolding(Condition& condition, const std::string& name,
                          const std::string& text) {
  // Parameters are numbered in the order bound: one statement each.
  if (UsesTrigrams(text)) {
    const std::string phrase = condition.Bind(Fts5Phrase(text));
    return "SELECT v.value FROM field_values v WHERE v.id IN (SELECT rowid FROM value_search"
           " WHERE value_search MATCH " + phrase + ") AND v.name = " + condition.Bind(name);
  }
  const std::string field = condition.Bind(name);
  return "SELECT v.value FROM field_values v WHERE v.name = " + field +
         " AND holds_folded(v.value, " + condition.Bind(text) + ")";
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

Condition ConditionOf(const ReportFilter& filter) {
  Condition condition;
  if (MatchesNothing(filter)) condition.Add("0");
  if (!filter.who.empty()) {
    condition.Add("d.tester IN (SELECT id FROM testers WHERE holds_folded(who, " +
                  condition.Bind(filter.who) + "))");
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

// Whether no report holds the field `name` twice.
bool NeverRepeated(sqlite3* db, const std::string& name) {
  Statement repeated = Prepare(db, "SELECT 1 FROM repeated_names WHERE name = ?", "RepeatedNames");
  Bind(db, repeated.get(), 1, name);
  const int step = sqlite3_step(repeated.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) FailSql(db, "RepeatedNames");
  return step == SQLITE_DONE;
}

// Conditions read from the count tables (ReportIndex.h) alone: days, and
// at most one field. Several values of a field ("contains") add up only
// while no report holds that field twice.
bool IsCounted(sqlite3* db, const ReportFilter& filter) {
  if (!filter.who.empty() || !filter.text.empty() || filter.fields.size() > 1 ||
      MatchesNothing(filter)) {
    return false;
  }
  if (filter.fields.empty() || filter.fields.front().match == FieldCondition::Match::kIs) {
    return true;
  }
  return NeverRepeated(db, filter.fields.front().name);
}

// A counted filter as a WHERE clause over `day_counts c` (no field) or
// `value_day_counts c`.
Condition CountedConditionOf(const ReportFilter& filter) {
  Condition condition;
  if (!filter.fields.empty()) condition.Add(FieldClause(condition, filter.fields.front(), "c"));
  if (!filter.from_day.empty()) condition.Add("c.day >= " + condition.Bind(filter.from_day));
  if (!filter.to_day.empty()) condition.Add("c.day <= " + condition.Bind(filter.to_day));
  return condition;
}

std::string CountedTable(const ReportFilter& filter) {
  return filter.fields.empty() ? " FROM day_counts c" : " FROM value_day_counts c";
}

int64_t CountedCount(sqlite3* db, const ReportFilter& filter) {
  const Condition condition = CountedConditionOf(filter);
  int free = 0;
  Statement statement =
      PrepareWith(db, "SELECT COALESCE(SUM(c.reports), 0)" + CountedTable(filter) + condition.sql,
                  condition, "Count", free);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) FailSql(db, "Count");
  return sqlite3_column_int64(statement.get(), 0);
}

std::vector<ReportStore::Tally> CountedPerDay(sqlite3* db, const ReportFilter& filter) {
  const Condition condition = CountedConditionOf(filter);
  int free = 0;
  Statement statement = PrepareWith(
      db, "SELECT c.day, SUM(c.reports)" + CountedTable(filter) + condition.sql +
              " GROUP BY c.day ORDER BY c.day",
      condition, "CountPerDay", free);
  return ReadTallies(db, statement.get(), "CountPerDay");
}

// The chart of a counted filter's reports per value of `name`, when the
// counts hold it: no field condition, or one on the same field.
bool CountsChart(const ReportFilter& filter, const std::string& name) {
  return filter.fields.empty() || filter.fields.front().name == name;
}

// The tallies, most frequent first, cut after `limit` (the rest summed into `others`).
std::vector<ReportStore::Tally> TopTallies(std::vector<ReportStore::Tally> all, int64_t limit,
                                           int64_t* others) {
  std::sort(all.begin(), all.end(), [](const ReportStore::Tally& a, const ReportStore::Tally& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });
  int64_t rest = 0;
  for (size_t i = static_cast<size_t>(std::max<int64_t>(limit, 0)); i < all.size(); ++i) {
    rest += all[i].count;
  }
  if (static_cast<int64_t>(all.size()) > limit) all.resize(std::max<int64_t>(limit, 0));
  if (others) *others = rest;
  return all;
}

std::vector<ReportStore::Tally> CountedPerValue(sqlite3* db, const ReportFilter& filter,
                                                const std::string& name, int64_t limit,
                                                int64_t* others) {
  Condition condition = CountedConditionOf(filter);
  if (filter.fields.empty()) condition.Add("c.name = " + condition.Bind(name));
  int free = 0;
  Statement statement = PrepareWith(
      db, "SELECT c.value, SUM(c.reports) FROM value_day_counts c" + condition.sql +
              " GROUP BY c.value",
      condition, "CountPerValue", free);
  return TopTallies(ReadTallies(db, statement.get(), "CountPerValue"), limit, others);
}

// Each day with its first and last report. While every day's reports came
// after the day before's (the clock never went back), a range of days is a
// range of report numbers, and a report's day follows from its number.
struct DaySpans {
  bool ordered = true;
  std::vector<std::string> days;
  std::vector<int64_t> first;
  std::vector<int64_t> last;
  std::string version;  // every day's count, first and last report
};

DaySpans ReadDaySpans(sqlite3* db) {
  DaySpans spans;
  Statement statement = Prepare(
      db, "SELECT day, first_sequence, last_sequence, reports FROM day_counts ORDER BY day",
      "DaySpans");
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const int64_t first = sqlite3_column_int64(statement.get(), 1);
    const int64_t last = sqlite3_column_int64(statement.get(), 2);
    if (first > last || (!spans.last.empty() && spans.last.back() >= first)) spans.ordered = false;
    spans.days.push_back(ColumnText(statement.get(), 0));
    spans.first.push_back(first);
    spans.last.push_back(last);
    spans.version += spans.days.back() + " " + std::to_string(first) + " " + std::to_string(last) +
                     " " + std::to_string(sqlite3_column_int64(statement.get(), 3)) + "\n";
  }
  if (step != SQLITE_DONE) FailSql(db, "DaySpans");
  return spans;
}

// The numbers of the reports of the filter's days, [low, high]; false when
// no day of the range has reports.
bool NumbersOfDays(const DaySpans& spans, const ReportFilter& filter, int64_t& low,
                   int64_t& high) {
  low = std::numeric_limits<int64_t>::max();
  high = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < spans.days.size(); ++i) {
    if (!filter.from_day.empty() && spans.days[i] < filter.from_day) continue;
    if (!filter.to_day.empty() && spans.days[i] > filter.to_day) continue;
    low = std::min(low, spans.first[i]);
    high = std::max(high, spans.last[i]);
  }
  return low <= high;
}

// The number of the value a field condition names in field_values; false
// when no report holds it.
bool ValueNumber(sqlite3* db, const FieldCondition& field, int64_t& id) {
  Statement find =
      Prepare(db, "SELECT id FROM field_values WHERE name = ? AND value = ?", "Matching");
  Bind(db, find.get(), 1, field.name);
  Bind(db, find.get(), 2, field.value);
  const int step = sqlite3_step(find.get());
  if (step == SQLITE_DONE) return false;
  if (step != SQLITE_ROW) FailSql(db, "Matching");
  id = sqlite3_column_int64(find.get(), 0);
  return true;
}

// Runs `sql` (the condition's texts bound, then `low` and `high` as the
// caller's two parameters) and returns the numbers of its first column,
// ascending and each once.
std::vector<int64_t> ReadNumbers(sqlite3* db, const std::string& sql, const Condition& condition,
                                 int64_t low, int64_t high) {
  int free = 0;
  Statement statement = PrepareWith(db, sql, condition, "Matching", free);
  BindNumber(db, statement.get(), free, low);
  BindNumber(db, statement.get(), free + 1, high);
  std::vector<int64_t> numbers;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    numbers.push_back(sqlite3_column_int64(statement.get(), 0));
  }
  if (step != SQLITE_DONE) FailSql(db, "Matching");
  if (!std::is_sorted(numbers.begin(), numbers.end())) std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Where a set's costliest list is read in parts: the reading connections,
// and the fewest report numbers that make a part.
struct Parts {
  ReadConnections& readers;
  int64_t numbers;
};

// ReadNumbers with [low, high] cut into parts read side by side, one a core
// (and a reading connection free, `db` for the first): a text over a million
// reports is its trigram lists read, which SQLite does on one core.
std::vector<int64_t> ReadNumbersInParts(sqlite3* db, const Parts& parts_of,
                                        const std::string& sql, const Condition& condition,
                                        int64_t low, int64_t high) {
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int64_t wanted = std::min<int64_t>({cores, static_cast<int64_t>(ReadConnections::kMaxOpen),
                                            (high - low) / parts_of.numbers + 1});
  std::vector<std::unique_ptr<ReadConnections::Lease>> more;
  while (static_cast<int64_t>(more.size()) + 1 < wanted) {
    std::unique_ptr<ReadConnections::Lease> lease = parts_of.readers.TryTake();
    if (!lease) break;
    more.push_back(std::move(lease));
  }
  if (more.empty()) return ReadNumbers(db, sql, condition, low, high);
  const int64_t parts = static_cast<int64_t>(more.size()) + 1;
  const auto first_of = [&](int64_t part) { return low + (high - low + 1) / parts * part; };
  std::vector<std::vector<int64_t>> read(static_cast<size_t>(parts));
  std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
  const auto read_part = [&](sqlite3* on, int64_t part) {
    try {
      read[part] = ReadNumbers(on, sql, condition, first_of(part),
                               part + 1 == parts ? high : first_of(part + 1) - 1);
    } catch (...) {
      failed[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (int64_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(read_part, more[part - 1]->db(), part);
    } catch (const std::system_error&) {  // no thread to be had: read here
      read_part(more[part - 1]->db(), part);
    }
  }
  read_part(db, 0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
  std::vector<int64_t> numbers = std::move(read.front());
  for (size_t part = 1; part < read.size(); ++part) {
    numbers.insert(numbers.end(), read[part].begin(), read[part].end());
  }
  return numbers;
}

// The numbers of the reports that pass, ascending: each condition's reports
// read from its index within the numbers of the filter's days, then
// intersected. Days must be ordered (DaySpans). A text, the costliest, is
// read in parts side by side.
std::vector<int64_t> MatchingNumbers(sqlite3* db, const Parts& parts, const ReportFilter& filter,
                                     const DaySpans& spans) {
  int64_t low = 0;
  int64_t high = 0;
  if (MatchesNothing(filter) || !NumbersOfDays(spans, filter, low, high)) return {};
  // Cheapest first: a list found empty ends the search.
  std::vector<std::vector<int64_t>> lists;
  const auto add = [&](const std::string& sql, const Condition& condition) {
    lists.push_back(ReadNumbers(db, sql, condition, low, high));
    return !lists.back().empty();
  };
  // The values the filter names: one intersection in report_values.
  std::string words;
  for (const FieldCondition& field : filter.fields) {
    if (field.match != FieldCondition::Match::kIs) continue;
    int64_t id = 0;
    if (!ValueNumber(db, field, id)) return {};
    words += (words.empty() ? "" : " AND ") + ValueWord(id);
  }
  if (!words.empty()) {
    Condition condition;
    const std::string match = condition.Bind(words);
    const std::string sql = "SELECT rowid FROM report_values WHERE report_values MATCH " + match +
                            " AND rowid BETWEEN " + Parameter(condition, 0) + " AND " +
                            Parameter(condition, 1);
    if (!add(sql, condition)) return {};
  }
  if (!filter.who.empty()) {
    Condition condition;
    const std::string who = condition.Bind(filter.who);
    const std::string sql =
        "SELECT d.sequence FROM report_days d WHERE d.tester IN (SELECT id FROM testers"
        " WHERE holds_folded(who, " + who + ")) AND d.sequence BETWEEN " +
        Parameter(condition, 0) + " AND " + Parameter(condition, 1);
    if (!add(sql, condition)) return {};
  }
  for (const FieldCondition& field : filter.fields) {
    if (field.match == FieldCondition::Match::kIs) continue;
    Condition condition;
    condition.Add(FieldClause(condition, field, "f"));
    if (!filter.from_day.empty()) condition.Add("f.day >= " + condition.Bind(filter.from_day));
    if (!filter.to_day.empty()) condition.Add("f.day <= " + condition.Bind(filter.to_day));
    condition.Add("f.sequence BETWEEN " + Parameter(condition, 0) + " AND " +
                  Parameter(condition, 1));
    if (!add("SELECT f.sequence FROM report_fields f" + condition.sql, condition)) return {};
  }
  if (!filter.text.empty()) {
    Condition condition;
    std::string sql = ReportsWithText(condition, filter.text);
    sql += " AND rowid BETWEEN " + Parameter(condition, 0) + " AND " + Parameter(condition, 1);
    lists.push_back(ReadNumbersInParts(db, parts, sql, condition, low, high));
    if (lists.back().empty()) return {};
  }
  if (lists.empty()) {
    // Days alone: every report of them.
    Condition condition;
    return ReadNumbers(db,
                       "SELECT d.sequence FROM report_days d WHERE d.sequence BETWEEN " +
                           Parameter(condition, 0) + " AND " + Parameter(condition, 1),
                       condition, low, high);
  }
  std::sort(lists.begin(), lists.end(),
            [](const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
              return a.size() < b.size();
            });
  std::vector<int64_t> passing = std::move(lists.front());
  for (size_t i = 1; i < lists.size() && !passing.empty(); ++i) {
    std::vector<int64_t> both;
    std::set_intersection(passing.begin(), passing.end(), lists[i].begin(), lists[i].end(),
                          std::back_inserter(both));
    passing = std::move(both);
  }
  return passing;
}

// The numbers of the reports that pass a filter of one field (and days),
// ascending: the newest (or oldest) `wanted` at least, read day by day from
// that end, so that a page of a broad set does not read all of it.
std::vector<int64_t> FieldNumbersByDay(sqlite3* db, const ReportFilter& filter,
                                       const DaySpans& spans, int64_t wanted, bool newest) {
  Condition condition;
  condition.Add(FieldClause(condition, filter.fields.front(), "f"));
  condition.Add("f.day = " + Parameter(condition, 0));
  int free = 0;
  Statement statement =
      PrepareWith(db, "SELECT f.sequence FROM report_fields f" + condition.sql, condition,
                  "Matching", free);
  std::vector<size_t> days;
  for (size_t i = 0; i < spans.days.size(); ++i) {
    if (!filter.from_day.empty() && spans.days[i] < filter.from_day) continue;
    if (!filter.to_day.empty() && spans.days[i] > filter.to_day) continue;
    days.push_back(i);
  }
  if (newest) std::reverse(days.begin(), days.end());
  std::vector<std::vector<int64_t>> chunks;
  int64_t read = 0;
  for (size_t day : days) {
    if (read >= wanted) break;
    sqlite3_reset(statement.get());
    Bind(db, statement.get(), free, spans.days[day]);
    std::vector<int64_t> chunk;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      chunk.push_back(sqlite3_column_int64(statement.get(), 0));
    }
    if (step != SQLITE_DONE) FailSql(db, "Matching");
    std::sort(chunk.begin(), chunk.end());
    chunk.erase(std::unique(chunk.begin(), chunk.end()), chunk.end());
    read += static_cast<int64_t>(chunk.size());
    chunks.push_back(std::move(chunk));
  }
  if (newest) std::reverse(chunks.begin(), chunks.end());
  std::vector<int64_t> numbers;
  numbers.reserve(static_cast<size_t>(read));
  for (const auto& chunk : chunks) numbers.insert(numbers.end(), chunk.begin(), chunk.end());
  return numbers;
}

// Reports per day of ascending report numbers.
std::vector<ReportStore::Tally> NumbersPerDay(const DaySpans& spans,
                                              const std::vector<int64_t>& numbers) {
  std::vector<ReportStore::Tally> per_day;
  size_t day = 0;
  for (int64_t number : numbers) {
    while (day < spans.days.size() && spans.last[day] < number) ++day;
    if (day == spans.days.size() || number < spans.first[day]) continue;  // not indexed
    if (per_day.empty() || per_day.back().key != spans.days[day]) {
      per_day.push_back({spans.days[day], 0});
    }
    ++per_day.back().count;
  }
  return per_day;
}

// Reports looked up one by one for a chart at most.
constexpr size_t kLookUps = 2000;
// A chart field with at most this many values is counted value by value
// (report_values); one with more (a free text) from the reports' rows.
constexpr int64_t kValuesReadApart = 64;

// The value every report that passes `filter` holds in the field `name`,
// when the filter says it: `name` is a value, and no report holds `name` twice.
bool OnlyValue(sqlite3* db, const ReportFilter& filter, const std::string& name,
               std::string& value) {
  for (const FieldCondition& field : filter.fields) {
    if (field.name == name && field.match == FieldCondition::Match::kIs) {
      value = field.value;
      return NeverRepeated(db, name);
    }
  }
  return false;
}

// A value of a field, with its number in field_values.
struct NumberedValue {
  int64_t id;
  std::string value;
};

// The values of the field `name` some report holds, when there are at most
// `most` (field_values keeps only those).
bool FewValues(sqlite3* db, const std::string& name, int64_t most,
               std::vector<NumberedValue>& values) {
  Statement read = Prepare(db, "SELECT id, value FROM field_values WHERE name = ? LIMIT ?",
                           "CountPerValue");
  Bind(db, read.get(), 1, name);
  BindNumber(db, read.get(), 2, most + 1);
  int step;
  while ((step = sqlite3_step(read.get())) == SQLITE_ROW) {
    values.push_back({sqlite3_column_int64(read.get(), 0), ColumnText(read.get(), 1)});
  }
  if (step != SQLITE_DONE) FailSql(db, "CountPerValue");
  return static_cast<int64_t>(values.size()) <= most;
}

// Reports per value among [first, last) (ascending), value by value: the
// reports holding each value between the first and the last, from
// report_values (a byte or two a report, where the reports' own rows take
// a page for every few reports).
std::unordered_map<std::string, int64_t> CountValuesApart(
    sqlite3* db, std::vector<int64_t>::const_iterator first,
    std::vector<int64_t>::const_iterator last, const std::vector<NumberedValue>& values) {
  Statement rows = Prepare(db,
                           "SELECT rowid FROM report_values WHERE report_values MATCH ?1"
                           " AND rowid BETWEEN ?2 AND ?3",
                           "CountPerValue");
  BindNumber(db, rows.get(), 2, *first);
  BindNumber(db, rows.get(), 3, *(last - 1));
  std::unordered_map<std::string, int64_t> per_value;
  for (const NumberedValue& value : values) {
    sqlite3_reset(rows.get());
    Bind(db, rows.get(), 1, ValueWord(value.id));
    int64_t count = 0;
    auto at = first;
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
      at = std::lower_bound(at, last, sqlite3_column_int64(rows.get(), 0));
      if (at == last) break;
      if (*at == sqlite3_column_int64(rows.get(), 0)) ++count;
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE) FailSql(db, "CountPerValue");
    if (count > 0) per_value[value.value] = count;
  }
  return per_value;
}

// Reports per value of the field `name` among `numbers` (ascending, the
// reports that pass `filter`), counted in the newest `sample` of them at
// most (neighbours in the file, so read in few pages); `counted` receives
// how many.
std::vector<ReportStore::Tally> NumbersPerValue(sqlite3* db, const ReportFilter& filter,
                                                const std::vector<int64_t>& numbers,
                                                const std::string& name, int64_t sample,
                                                int64_t limit, int64_t* others,
                                                int64_t* counted) {
  const size_t total = numbers.size();
  size_t taken = std::min<size_t>(total, static_cast<size_t>(sample));
  std::unordered_map<std::string, int64_t> per_value;
  if (taken == 0) {
    *counted = 0;
    return {};
  }
  // The reports counted: the newest `sample`; when those are spread over
  // more than sample * 8 reports, the ones among the newest sample * 8
  // reports, or the newest kLookUps if fewer are there. A field of many
  // values reads them together when dense, one look-up each when sparse;
  // either way by number: the name's index whole would hold every report's
  // value of the field.
  const int64_t high = numbers.back();
  auto first = numbers.end() - static_cast<std::ptrdiff_t>(taken);
  bool walk = true;
  if (high - *first >= sample * 8) {
    const auto within = std::lower_bound(numbers.begin(), numbers.end(), high - sample * 8 + 1);
    const size_t looked_up = std::min<size_t>(total, kLookUps);
    if (static_cast<size_t>(numbers.end() - within) >= looked_up) {
      first = within;
    } else {
      first = numbers.end() - static_cast<std::ptrdiff_t>(looked_up);
      walk = false;
    }
  }
  taken = static_cast<size_t>(numbers.end() - first);
  *counted = static_cast<int64_t>(taken);
  std::string only;
  std::vector<NumberedValue> values;
  if (OnlyValue(db, filter, name, only)) {
    // The filter names the field's value: every report counted holds it once.
    per_value[only] = static_cast<int64_t>(taken);
  } else if (FewValues(db, name, kValuesReadApart, values)) {
    per_value = CountValuesApart(db, first, numbers.end(), values);
  } else {
    const int64_t low = *first;
    // Through the table's key (sequence first): the reports' own rows.
    Statement rows = Prepare(db,
                             walk ? "SELECT sequence, value FROM report_fields"
                                    " WHERE sequence BETWEEN ?1 AND ?3 AND +name = ?2"
                                  : "SELECT sequence, value FROM report_fields"
                                    " WHERE sequence = ?1 AND +name = ?2",
                             "CountPerValue");
    Bind(db, rows.get(), 2, name);
    // A report counts once per value.
    int64_t last = -1;
    std::unordered_set<std::string> seen;
    const auto read = [&]() {
      int step;
      while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const int64_t sequence = sqlite3_column_int64(rows.get(), 0);
        if (walk && !std::binary_search(first, numbers.end(), sequence)) continue;
        if (sequence != last) seen.clear();
        last = sequence;
        std::string value = ColumnText(rows.get(), 1);
        if (seen.insert(value).second) ++per_value[value];
      }
      if (step != SQLITE_DONE) FailSql(db, "CountPerValue");
    };
    if (walk) {
      BindNumber(db, rows.get(), 1, low);
      BindNumber(db, rows.get(), 3, high);
      read();
    } else {
      for (auto at = first; at != numbers.end(); ++at) {
        sqlite3_reset(rows.get());
        BindNumber(db, rows.get(), 1, *at);
        read();
      }
    }
  }
  std::vector<ReportStore::Tally> all;
  all.reserve(per_value.size());
  for (auto& [value, count] : per_value) all.push_back({value, count});
  return TopTallies(std::move(all), limit, others);
}

}  // namespace

void AddSearchFunctions(sqlite3* db) {
  if (sqlite3_create_function_v2(db, "holds_folded", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, HoldsFolded, nullptr, nullptr, nullptr) != SQLITE_OK) {
    FailSql(db, "AddSearchFunctions");
  }
  AddTrigramFunctions(db);
}

std::vector<StoredReport> SqliteReportStore::ReadReports(sqlite3* db, sqlite3_stmt* statement,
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

int64_t SqliteReportStore::Count(const ReportFilter& filter) {
  {
    const ReadConnections::Lease reader = readers_.Take();
    if (IsCounted(reader.db(), filter)) return CountedCount(reader.db(), filter);
  }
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

std::vector<StoredReport> SqliteReportStore::Range(const ReportFilter& filter, int64_t offset,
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

std::vector<StoredReport> SqliteReportStore::After(const ReportFilter& filter,
                                                   int64_t after_sequence, int64_t limit,
                                                   int64_t through) {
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

int64_t SqliteReportStore::Beside(const ReportFilter& filter, int64_t sequence, bool later) {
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

bool SqliteReportStore::Find(int64_t sequence, StoredReport& report) {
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

std::vector<ReportStore::Tally> SqliteReportStore::CountPerDay(const ReportFilter& filter) {
  {
    const ReadConnections::Lease reader = readers_.Take();
    if (IsCounted(reader.db(), filter)) return CountedPerDay(reader.db(), filter);
  }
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

std::vector<ReportStore::Tally> SqliteReportStore::CountPerValue(const ReportFilter& filter,
                                                                 const std::string& name,
                                                                 int64_t limit, int64_t* others) {
  {
    const ReadConnections::Lease reader = readers_.Take();
    if (IsCounted(reader.db(), filter) && CountsChart(filter, name)) {
      return CountedPerValue(reader.db(), filter, name, limit, others);
    }
  }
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

std::vector<std::string> SqliteReportStore::KnownFields(int64_t limit) {
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  // One look-up a name, whatever number of values and days each has.
  Statement next = Prepare(
      db, "SELECT name FROM value_day_counts WHERE name > ? ORDER BY name LIMIT 1", "KnownFields");
  std::vector<std::string> names;
  std::string after;
  while (static_cast<int64_t>(names.size()) < limit) {
    sqlite3_reset(next.get());
    Bind(db, next.get(), 1, after);
    const int step = sqlite3_step(next.get());
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) FailSql(db, "KnownFields");
    after = ColumnText(next.get(), 0);
    names.push_back(after);
  }
  return names;
}

int64_t SqliteReportStore::LastSequence() {
  const ReadConnections::Lease reader = readers_.Take();
  Statement statement =
      Prepare(reader.db(), "SELECT COALESCE(MAX(sequence), 0) FROM reports", "LastSequence");
  if (sqlite3_step(statement.get()) != SQLITE_ROW) FailSql(reader.db(), "LastSequence");
  return sqlite3_column_int64(statement.get(), 0);
}

std::vector<std::string> SqliteReportStore::FieldNames(const ReportFilter& filter, int64_t through,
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

ReportStore::Overview SqliteReportStore::Look(const ReportFilter& filter,
                                              const std::string& chart_field, int64_t chart_values,
                                              int64_t offset, int64_t limit, Order order) {
  Overview overview;
  {
    const ReadConnections::Lease reader = readers_.Take();
    sqlite3* db = reader.db();
    const DaySpans spans = ReadDaySpans(db);
    if (spans.ordered) {
      LookOn(db, filter, chart_field, chart_values, offset, limit, order, overview);
      return overview;
    }
  }
  // The clock went back some day: days are not ranges of numbers, and
  // everything is read the slower way, exactly.
  overview.matching = Count(filter);
  overview.rows = Range(filter, offset, limit, order);
  overview.per_day = CountPerDay(filter);
  overview.per_value = CountPerValue(filter, chart_field, chart_values, &overview.other_values);
  overview.chart_reports = overview.matching;
  return overview;
}

void SqliteReportStore::LookOn(sqlite3* db, const ReportFilter& filter,
                               const std::string& chart_field, int64_t chart_values, int64_t offset,
                               int64_t limit, Order order, Overview& overview) {
  const DaySpans spans = ReadDaySpans(db);
  const bool counted = IsCounted(db, filter);
  const bool chart_counted = counted && CountsChart(filter, chart_field);
  // The set itself is read unless the counts tell everything.
  const bool read_set = !chart_counted || !filter.fields.empty();
  const bool newest_first = order == Order::kNewestFirst;
  const int64_t page_end = std::max<int64_t>(offset, 0) + limit;
  // Ascending: the set, or, for one field counted, as much of its newest
  // end as the page and the chart want (and of its oldest end in `oldest`).
  std::vector<int64_t> numbers;
  std::vector<int64_t> oldest;
  const bool by_days = counted && !filter.fields.empty();
  if (by_days) {
    numbers = FieldNumbersByDay(db, filter, spans, std::max(kChartReports, page_end), true);
    if (!newest_first) oldest = FieldNumbersByDay(db, filter, spans, page_end, false);
  } else if (read_set) {
    ReportFilter unordered = filter;
    unordered.oldest_first = false;
    const std::string key =
        FilterQuery(unordered) + "\n" + chart_field + "\n" + std::to_string(chart_values);
    std::shared_ptr<const std::vector<int64_t>> kept = KeptSet(key, spans.version, overview);
    if (!kept) {
      auto read = std::make_shared<std::vector<int64_t>>(
          MatchingNumbers(db, Parts{readers_, numbers_a_part_}, filter, spans));
      overview.matching = static_cast<int64_t>(read->size());
      overview.per_day = NumbersPerDay(spans, *read);
      overview.per_value = NumbersPerValue(db, filter, *read, chart_field, kChartReports,
                                           chart_values,
                                           &overview.other_values, &overview.chart_reports);
      kept = read;
      KeepSet(key, spans.version, kept, overview);
    }
    numbers = *kept;
  }
  if (counted) {
    overview.matching = CountedCount(db, filter);
    overview.per_day = CountedPerDay(db, filter);
    if (chart_counted) {
      overview.per_value =
          CountedPerValue(db, filter, chart_field, chart_values, &overview.other_values);
      overview.chart_reports = overview.matching;
    } else {
      overview.per_value = NumbersPerValue(db, filter, numbers, chart_field, kChartReports,
                                           chart_values,
                                           &overview.other_values, &overview.chart_reports);
    }
  }
  std::string sql;
  if (read_set) {
    // The page's numbers, cut from the set before any report is read.
    const std::vector<int64_t>& from = by_days && !newest_first ? oldest : numbers;
    std::string list;
    const int64_t size = static_cast<int64_t>(from.size());
    for (int64_t i = std::max<int64_t>(offset, 0); i < page_end && i < size; ++i) {
      list += (list.empty() ? "" : ",") +
              std::to_string(newest_first ? from[size - 1 - i] : from[i]);
    }
    if (list.empty()) return;
    sql = kColumns + std::string(" WHERE r.sequence IN (") + list + ")";
  } else {
    // Days alone: a range of numbers.
    int64_t low = 0;
    int64_t high = 0;
    if (!NumbersOfDays(spans, filter, low, high)) return;
    sql = kColumns + std::string(" WHERE r.sequence IN (SELECT d.sequence FROM report_days d"
                                 " WHERE d.sequence BETWEEN ") +
          std::to_string(low) + " AND " + std::to_string(high) + " ORDER BY d.sequence" +
          (newest_first ? " DESC" : "") + " LIMIT " + std::to_string(limit) + " OFFSET " +
          std::to_string(offset) + ")";
  }
  sql += std::string(" ORDER BY r.sequence") + (newest_first ? " DESC" : "");
  Statement rows = Prepare(db, sql.c_str(), "Range");
  overview.rows = ReadReports(db, rows.get(), "Range");
}

std::shared_ptr<const std::vector<int64_t>> SqliteReportStore::KeptSet(const std::string& key,
                                                                       const std::string& version,
                                                                       Overview& overview) {
  std::lock_guard<std::mutex> lock(read_sets_mutex_);
  for (auto set = read_sets_.begin(); set != read_sets_.end(); ++set) {
    if (set->key != key) continue;
    if (set->version != version) {
      read_sets_.erase(set);
      return nullptr;
    }
    ReadSet found = std::move(*set);
    read_sets_.erase(set);
    overview = found.overview;
    read_sets_.push_back(std::move(found));
    return read_sets_.back().numbers;
  }
  return nullptr;
}

void SqliteReportStore::KeepSet(const std::string& key, const std::string& version,
                                std::shared_ptr<const std::vector<int64_t>> numbers,
                                const Overview& overview) {
  std::lock_guard<std::mutex> lock(read_sets_mutex_);
  read_sets_.erase(std::remove_if(read_sets_.begin(), read_sets_.end(),
                                  [&key](const ReadSet& set) { return set.key == key; }),
                   read_sets_.end());
  if (read_sets_.size() >= kReadSetsKept) read_sets_.erase(read_sets_.begin());
  read_sets_.push_back({key, version, std::move(numbers), overview});
}

}  // namespace reportlib

namespace reportlib {

std::string SqliteReportStore::MatchingSequences(const ReportFilter& filter,
                                                 std::vector<std::string>& texts) {
  Condition condition = ConditionOf(filter);
  texts = condition.texts;
  return "SELECT d.sequence FROM report_days d" + condition.sql;
}

}  // namespace reportlib

namespace reportlib {

std::string PassingSequences(const ReportFilter& filter, std::vector<std::string>& texts) {
  const Condition condition = ConditionOf(filter);
  texts = condition.texts;
  return "SELECT d.sequence FROM report_days d" + condition.sql;
}

}  // namespace reportlib
