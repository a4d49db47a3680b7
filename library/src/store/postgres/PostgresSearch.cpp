// PostgresReportStore's reading side: every listing, page, chart and export
// goes through one condition built from a ReportFilter (as the SQLite
// store's), so they all agree on which reports a filter means.
#include <algorithm>

#include "store/postgres/PostgresReportStore.h"
#include "text/CaseFolding.h"

namespace reportlib {
namespace {

// ReportsIn spells out the same eight columns in the same order, and both results go to
// ReadReports, so a column added here is needed there too.
constexpr const char* kPgColumns =
    "SELECT r.sequence, r.received_at, r.guid, r.last_name, r.first_name, r.email, r.report,"
    " r.code_page FROM reports r";

// A WHERE clause over `reports r` and its parameters, in order.
struct PgCondition {
  std::string sql;  // "" or " WHERE ..."
  std::vector<PgParam> params;
  PgCondition() = default;
  explicit PgCondition(std::vector<PgParam> before) : params(std::move(before)) {}

  // Adding `a` and then `b` gives ` WHERE a AND b`. No parentheses are put round a clause, so one
  // with an OR at its top level must bring its own.
  void Add(const std::string& clause) { sql += (sql.empty() ? " WHERE " : " AND ") + clause; }
  // Numbers `value` as the next parameter and returns its name, "$N".
  std::string Bind(const std::string& value) {
    params.push_back(value);
    return "$" + std::to_string(params.size());
  }
  std::string Bind(int64_t value) { return Bind(std::to_string(value)); }
};

// A LIKE pattern that finds `text` anywhere, in any case (the column holds
// folded text): '%', '_' and '\' in the text stand for themselves.
std::string Holding(const std::string& text) {
  // For `50%` the result is `%50\%%`: the outer signs match what surrounds the text, the escaped
  // one a real percent sign. Backslash is PostgreSQL's default LIKE escape, so no ESCAPE clause is
  // needed.
  std::string pattern = "%";
  for (char c : Folded(text)) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// `before`: parameters already numbered in the statement ($1 ... $N).
PgCondition PgConditionOf(const ReportFilter& filter, std::vector<PgParam> before = {}) {
  PgCondition condition(std::move(before));
  if (MatchesNothing(filter)) condition.Add("FALSE");
  if (!filter.who.empty()) condition.Add("r.who LIKE " + condition.Bind(Holding(filter.who)));
  for (const FieldCondition& field : filter.fields) {
    // A subquery for each field lets two conditions be met by two different rows of report_fields;
    // one row could not carry both names.
    std::string clause = "r.sequence IN (SELECT f.sequence FROM report_fields f WHERE f.name = " +
                         condition.Bind(field.name);
    // kIs compares the value as it is, so an empty one finds fields stored empty. Otherwise an
    // empty value adds no test, and having a field of that name is enough.
    if (field.match == FieldCondition::Match::kIs) {
      clause += " AND f.value = " + condition.Bind(field.value);
    } else if (!field.value.empty()) {
      clause += " AND f.folded LIKE " + condition.Bind(Holding(field.value));
    }
    condition.Add(clause + ")");
  }
  if (!filter.text.empty()) condition.Add("r.body LIKE " + condition.Bind(Holding(filter.text)));
  // Both ends are inclusive, so equal from_day and to_day select that one day; an empty one leaves
  // its side open.
  if (!filter.from_day.empty()) condition.Add("r.day >= " + condition.Bind(filter.from_day));
  if (!filter.to_day.empty()) condition.Add("r.day <= " + condition.Bind(filter.to_day));
  return condition;
}

// A filter of days alone (or none) is counted from day_counts, kept with
// the reports, rather than from the reports themselves.
bool DaysOnly(const ReportFilter& filter) {
  // A condition added to ReportFilter that is not about days has to be tested here too, or Count,
  // CountPerDay and Look would take their numbers from day_counts without applying it.
  return filter.who.empty() && filter.fields.empty() && filter.text.empty();
}

// Its days' tallies, "SELECT d.day, n FROM day_counts d ...", bound in `condition`.
std::string DayTallies(const ReportFilter& filter, PgCondition& condition) {
  // WHERE TRUE lets either bound be appended with AND. The unaliased sum(d.n) gets the column name
  // `sum`, which Count reads as t.sum. HAVING leaves out days whose tallies add up to zero.
  std::string sql = "SELECT d.day, sum(d.n) FROM day_counts d WHERE TRUE";
  if (!filter.from_day.empty()) sql += " AND d.day >= " + condition.Bind(filter.from_day);
  if (!filter.to_day.empty()) sql += " AND d.day <= " + condition.Bind(filter.to_day);
  return sql + " GROUP BY d.day HAVING sum(d.n) > 0";
}

std::string LimitOffset(PgCondition& condition, int64_t offset, int64_t limit) {
  // A negative limit becomes LIMIT ALL and binds nothing; a negative offset is raised to 0, since
  // PostgreSQL refuses one. C++ does not fix which Bind runs first, but the $N returned names its
  // own value, so either order works.
  return std::string(" LIMIT ") + (limit < 0 ? "ALL" : condition.Bind(limit)) + " OFFSET " +
         condition.Bind(std::max<int64_t>(offset, 0));
}

std::string Direction(ReportStore::Order order) {
  return order == ReportStore::Order::kNewestFirst ? " DESC" : "";
}

// The scope as a condition on `reports` with its one parameter, $1.
std::string PgScopeCondition(const EraseScope& scope) {
  // Columns stand without the alias r because CountIn, ReportsIn and Erase name the table plainly.
  // The value for $1 comes from ScopeValue, whose cases must pair with these.
  switch (scope.kind) {
    case EraseScope::Kind::kReport:
      return "sequence = $1";
    case EraseScope::Kind::kEmail:
      return "email_key = $1";
    case EraseScope::Kind::kGroup:
      return "group_id = $1";
    // Strictly before: a report received at exactly the given moment is not in the scope.
    case EraseScope::Kind::kReceivedBefore:
      return "received_at < $1";
  }
  // A kind outside the cases must select no report, because Erase puts this text straight into its
  // DELETE.
  return "FALSE";
}

PgParam ScopeValue(const EraseScope& scope) {
  switch (scope.kind) {
    case EraseScope::Kind::kReport:
      return std::to_string(scope.report);
    case EraseScope::Kind::kEmail:
      return Bytea(AsciiLower(scope.email));
    case EraseScope::Kind::kGroup:
      return std::to_string(scope.group);
    case EraseScope::Kind::kReceivedBefore:
      return scope.before;
  }
  return std::nullopt;
}

}  // namespace

std::string PostgresReportStore::MatchingSequences(const ReportFilter& filter,
                                                   std::vector<PgParam>& params) {
  // The parameters the caller has already numbered go in first and come back with the filter's
  // behind them. With one in `params` and a filter on text alone, the subquery says $2 and
  // `params` returns with two entries.
  PgCondition condition = PgConditionOf(filter, std::move(params));
  params = std::move(condition.params);
  return "SELECT r.sequence FROM reports r" + condition.sql;
}

int64_t PostgresReportStore::Count(const ReportFilter& filter) {
  if (DaysOnly(filter)) {
    PgCondition days;
    // sum over no rows is NULL, so COALESCE makes a range without reports count as 0.
    const std::string sql =
        "SELECT COALESCE(sum(t.sum), 0) FROM (" + DayTallies(filter, days) + ") t";
    return readers_.Read(
        [&](PgConnection& reader) { return reader.Run(sql, days.params, "Count").Number(0, 0); });
  }
  const PgCondition condition = PgConditionOf(filter);
  return readers_.Read([&](PgConnection& reader) {
    return reader.Run("SELECT count(*) FROM reports r" + condition.sql, condition.params, "Count")
        .Number(0, 0);
  });
}

std::vector<StoredReport> PostgresReportStore::Range(const ReportFilter& filter, int64_t offset,
                                                     int64_t limit, Order order) {
  PgCondition condition = PgConditionOf(filter);
  const std::string sql = kPgColumns + condition.sql + " ORDER BY r.sequence" + Direction(order) +
                          LimitOffset(condition, offset, limit);
  return readers_.Read([&](PgConnection& reader) {
    return ReadReports(reader.Run(sql, condition.params, "Range"));
  });
}

std::vector<StoredReport> PostgresReportStore::After(const ReportFilter& filter,
                                                     int64_t after_sequence, int64_t limit,
                                                     int64_t through) {
  // Pages by sequence instead of by offset, so reports erased between two calls do not shift the
  // next batch. With after_sequence 100 and through 250 the rows lie in 101 to 250; a negative
  // `through` sets no upper end.
  PgCondition condition = PgConditionOf(filter);
  condition.Add("r.sequence > " + condition.Bind(after_sequence));
  if (through >= 0) condition.Add("r.sequence <= " + condition.Bind(through));
  const std::string sql =
      kPgColumns + condition.sql + " ORDER BY r.sequence" + LimitOffset(condition, 0, limit);
  return readers_.Read([&](PgConnection& reader) {
    return ReadReports(reader.Run(sql, condition.params, "After"));
  });
}

int64_t PostgresReportStore::Beside(const ReportFilter& filter, int64_t sequence, bool later) {
  PgCondition condition = PgConditionOf(filter);
  // The nearest neighbour is the first row when sorting away from `sequence`. With reports 3, 7
  // and 9, asking beside 7 gives 9 for later and 3 for earlier; 7 need not match the filter
  // itself.
  condition.Add(std::string("r.sequence ") + (later ? "> " : "< ") + condition.Bind(sequence));
  const std::string sql = "SELECT r.sequence FROM reports r" + condition.sql +
                          " ORDER BY r.sequence" + (later ? "" : " DESC") + " LIMIT 1";
  const PgResult found = readers_.Read(
      [&](PgConnection& reader) { return reader.Run(sql, condition.params, "Beside"); });
  // 0 means that no matching report lies on that side.
  return found.Rows() ? found.Number(0, 0) : 0;
}

bool PostgresReportStore::Find(int64_t sequence, StoredReport& report) {
  std::vector<StoredReport> found = readers_.Read([&](PgConnection& reader) {
    return ReadReports(reader.Run(kPgColumns + std::string(" WHERE r.sequence = $1"),
                                  {std::to_string(sequence)}, "Find"));
  });
  if (found.empty()) return false;
  report = std::move(found.front());
  return true;
}

std::vector<ReportStore::Tally> PostgresReportStore::CountPerDay(const ReportFilter& filter) {
  PgCondition condition;
  std::string sql;
  // DayTallies binds into the still empty condition; the other branch replaces it whole. Days
  // without matching reports are missing from the result, not listed with 0.
  if (DaysOnly(filter)) {
    sql = DayTallies(filter, condition) + " ORDER BY d.day";
  } else {
    condition = PgConditionOf(filter);
    sql =
        "SELECT r.day, count(*) FROM reports r" + condition.sql + " GROUP BY r.day ORDER BY r.day";
  }
  return readers_.Read([&](PgConnection& reader) {
    return ReadTallies(reader.Run(sql, condition.params, "CountPerDay"));
  });
}

std::vector<ReportStore::Tally> PostgresReportStore::CountPerValue(const ReportFilter& filter,
                                                                   const std::string& name,
                                                                   int64_t limit,
                                                                   int64_t* others) {
  PgCondition condition = PgConditionOf(filter);
  const std::string field = condition.Bind(name);
  // count(DISTINCT ...) counts a report once per value even if it holds the value twice, while a
  // report with two values counts under both. There is no LIMIT because the loop needs the
  // remaining rows for `others`.
  const std::string sql =
      "SELECT g.value AS v, count(DISTINCT g.sequence) AS n FROM report_fields g"
      " WHERE g.name = " + field + " AND g.sequence IN (SELECT r.sequence FROM reports r" +
      condition.sql + ") GROUP BY v ORDER BY n DESC, v";
  const PgResult rows = readers_.Read(
      [&](PgConnection& reader) { return reader.Run(sql, condition.params, "CountPerValue"); });
  std::vector<Tally> tallies;
  int64_t rest = 0;
  for (int i = 0; i < rows.Rows(); ++i) {
    // Rows come by falling count, so counts 5, 3, 2, 1 with limit 2 keep 5 and 3 and leave 3 in
    // `rest`. With a limit of 0 everything goes to `rest`.
    if (static_cast<int64_t>(tallies.size()) < limit) {
      tallies.push_back({rows.Text(i, 0), rows.Number(i, 1)});
    } else {
      rest += rows.Number(i, 1);
    }
  }
  if (others) *others = rest;
  return tallies;
}

ReportStore::Overview PostgresReportStore::Look(const ReportFilter& filter,
                                                const std::string& chart_field,
                                                int64_t chart_values, int64_t offset,
                                                int64_t limit, Order order) {
  Overview overview;
  overview.rows = Range(filter, offset, limit, order);
  // The set's count, days and value chart in one statement; the chart of
  // a broad set counts its newest kChartReports, and says so.
  PgCondition condition = PgConditionOf(filter);
  // Bound once here because both branches use `chart` and `newest_first`. For a filter with
  // from_day alone the day is $1, the field $2 and `newest` $3; DayTallies then binds the day
  // again as $4.
  const std::string field = condition.Bind(chart_field);
  const std::string newest = condition.Bind(ReportStore::kChartReports);
  // The value chart: the field of the set's newest matches.
  const std::string chart =
      " UNION ALL SELECT 'v', g.value, count(DISTINCT g.sequence) FROM report_fields g"
      " WHERE g.name = " + field + " AND g.sequence IN ";
  // The parenthesis closes the subquery that the branch opens after `IN `. `sequence` stands
  // without an alias so that the text fits both reports and m.
  const std::string newest_first = " ORDER BY sequence DESC LIMIT " + newest + ") GROUP BY g.value";
  std::string sql;
  if (DaysOnly(filter)) {
    // Its days counted, not read.
    sql = "SELECT 'd', t.* FROM (" + DayTallies(filter, condition) + ") t" + chart +
          "(SELECT r.sequence FROM reports r" + condition.sql + newest_first;
  } else {
    // The set read once for its days and its chart.
    sql = "WITH m AS MATERIALIZED (SELECT r.sequence, r.day FROM reports r" + condition.sql +
          ") SELECT 'd', day, count(*) FROM m GROUP BY day" + chart + "(SELECT sequence FROM m" +
          newest_first;
  }
  std::vector<Tally> values;
  {
    const PgResult rows = readers_.Read(
        [&](PgConnection& reader) { return reader.Run(sql, condition.params, "Look"); });
    for (int i = 0; i < rows.Rows(); ++i) {
      const Tally tally{rows.Text(i, 1), rows.Number(i, 2)};
      if (rows.Text(i, 0) == "d") {
        // A report counts under one day, so the days add up to the number of matches and no
        // separate count is needed.
        overview.matching += tally.count;
        overview.per_day.push_back(tally);
      } else {
        values.push_back(tally);
      }
    }
  }
  // UNION ALL promises no order, so the days are sorted here.
  std::sort(overview.per_day.begin(), overview.per_day.end(),
            [](const Tally& a, const Tally& b) { return a.key < b.key; });
  // The most frequent first, then by value (bytes, as "C" orders them).
  std::sort(values.begin(), values.end(), [](const Tally& a, const Tally& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });
  for (const Tally& tally : values) {
    if (static_cast<int64_t>(overview.per_value.size()) < chart_values) {
      overview.per_value.push_back(tally);
    } else {
      overview.other_values += tally.count;
    }
  }
  overview.chart_reports = std::min(overview.matching, ReportStore::kChartReports);
  return overview;
}

std::vector<std::string> PostgresReportStore::KnownFields(int64_t limit) {
  // One index look-up a name (a loose scan), whatever number of values each has.
  const PgResult rows = readers_.Read([&](PgConnection& reader) {
    // Starts at the smallest name and looks up the next greater one each time. With names `map`
    // and `team` and limit 5 the rows are map 1, team 2, then NULL 3; the NULL ends the recursion
    // and is filtered out. n < $1 stops it once enough names are found.
    return reader.Run(
        "WITH RECURSIVE names (name, n) AS ("
        " (SELECT name, 1 FROM report_fields ORDER BY name LIMIT 1)"
        " UNION ALL SELECT (SELECT f.name FROM report_fields f WHERE f.name > names.name"
        "  ORDER BY f.name LIMIT 1), n + 1 FROM names WHERE names.name IS NOT NULL AND n < $1)"
        " SELECT name FROM names WHERE name IS NOT NULL",
        {std::to_string(limit)}, "KnownFields");
  });
  std::vector<std::string> names;
  // The recursion's first row comes whatever $1 is, so a limit of 0 is enforced by this test.
  for (int i = 0; i < rows.Rows() && static_cast<int64_t>(names.size()) < limit; ++i) {
    names.push_back(rows.Text(i, 0));
  }
  return names;
}

int64_t PostgresReportStore::LastSequence() {
  return readers_.Read([&](PgConnection& reader) {
    return reader.Run("SELECT COALESCE(max(sequence), 0) FROM reports", {}, "LastSequence")
        .Number(0, 0);
  });
}

std::vector<std::string> PostgresReportStore::FieldNames(const ReportFilter& filter,
                                                         int64_t through, int64_t limit,
                                                         bool* more) {
  PgCondition condition = PgConditionOf(filter);
  // The names most reports hold first, one more than asked for to tell
  // whether any were left out; then the ones kept in the order of names.
  std::string sql = "SELECT f.name, count(*) AS n FROM report_fields f WHERE TRUE";
  if (!filter.IsEmpty()) {
    sql += " AND f.sequence IN (SELECT r.sequence FROM reports r" + condition.sql + ")";
  }
  if (through >= 0) sql += " AND f.sequence <= " + condition.Bind(through);
  // With limit 10 this asks for 11 names. A negative limit is passed on as -1, because adding 1 to
  // -1 would give 0 and return nothing.
  sql += " GROUP BY f.name ORDER BY n DESC, f.name" +
         LimitOffset(condition, 0, limit < 0 ? -1 : limit + 1);
  const PgResult rows = readers_.Read(
      [&](PgConnection& reader) { return reader.Run(sql, condition.params, "FieldNames"); });
  std::vector<std::string> names;
  for (int i = 0; i < rows.Rows(); ++i) names.push_back(rows.Text(i, 0));
  const bool left_out = limit >= 0 && static_cast<int64_t>(names.size()) > limit;
  // The extra name is the last by count, so it has to go before the sort by name.
  if (left_out) names.pop_back();
  if (more != nullptr) *more = left_out;
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<ReportPlace> PostgresReportStore::Places(const ReportFilter& filter,
                                                     const std::string& map) {
  PgCondition condition = PgConditionOf(filter);
  std::string sql = "SELECT p.sequence, p.x, p.y, p.z FROM report_places p WHERE p.map = " +
                    condition.Bind(map);
  if (!filter.IsEmpty()) {
    sql += " AND p.sequence IN (SELECT r.sequence FROM reports r" + condition.sql + ")";
  }
  sql += " ORDER BY p.sequence";
  const PgResult rows = readers_.Read(
      [&](PgConnection& reader) { return reader.Run(sql, condition.params, "Places"); });
  std::vector<ReportPlace> places;
  for (int i = 0; i < rows.Rows(); ++i) {
    ReportPlace place;
    place.sequence = rows.Number(i, 0);
    place.x = rows.Real(i, 1);
    place.y = rows.Real(i, 2);
    // z may be NULL in a place; has_z tells that apart from a stored 0.
    place.has_z = !rows.IsNull(i, 3);
    place.z = place.has_z ? rows.Real(i, 3) : 0;
    places.push_back(place);
  }
  return places;
}

int64_t PostgresReportStore::CountIn(const EraseScope& scope) {
  return readers_.Read([&](PgConnection& reader) {
    return reader
        .Run("SELECT count(*) FROM reports WHERE " + PgScopeCondition(scope), {ScopeValue(scope)},
             "CountIn")
        .Number(0, 0);
  });
}

std::vector<StoredReport> PostgresReportStore::ReportsIn(const EraseScope& scope,
                                                         int64_t after_sequence, int64_t limit) {
  // The scope holds $1, so the fixed $2 and $3 follow it in the parameter list. Passing the last
  // sequence read as after_sequence gets the next batch. `limit` goes in as given and must not be
  // negative, which PostgreSQL refuses.
  return readers_.Read([&](PgConnection& reader) {
    return ReadReports(reader.Run(
        "SELECT sequence, received_at, guid, last_name, first_name, email, report, code_page"
        " FROM reports WHERE " +
            PgScopeCondition(scope) + " AND sequence > $2 ORDER BY sequence LIMIT $3",
        {ScopeValue(scope), std::to_string(after_sequence), std::to_string(limit)}, "ReportsIn"));
  });
}

int64_t PostgresReportStore::Erase(const EraseScope& scope) {
  // Every row derived from a report follows it (ON DELETE CASCADE). Not
  // repeatable: a second run after a COMMIT lost unseen would count none.
  return Writing(false, [&](PgConnection& writer) {
    return writer.InTransaction("Erase", [&] {
      // RETURNING gives one row for each report deleted, so Rows() is the count; rows removed by
      // the cascade are not in it.
      return static_cast<int64_t>(
          writer
              .Run("DELETE FROM reports WHERE " + PgScopeCondition(scope) + " RETURNING sequence",
                   {ScopeValue(scope)}, "Erase")
              .Rows());
    });
  });
}

}  // namespace reportlib
