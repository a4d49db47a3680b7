#include "store/sqlite/ReportIndex.h"

#include <cstdlib>

namespace reportlib {

void CreateIndexTables(sqlite3* db) {
  ExecuteSql(db,
             "CREATE TABLE IF NOT EXISTS report_fields ("
             " sequence INTEGER NOT NULL, position INTEGER NOT NULL,"
             " name TEXT NOT NULL, value TEXT NOT NULL, day TEXT NOT NULL,"
             " PRIMARY KEY (sequence, position)) WITHOUT ROWID",
             "CreateIndexTables");
  // The report's day beside each field: a field's count, its days and the
  // values of another field are read from this index alone, never from the
  // reports themselves (a million of them do not fit a cache).
  ExecuteSql(db,
             "CREATE INDEX IF NOT EXISTS report_fields_by_value"
             " ON report_fields (name, value, day, sequence)",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE TABLE IF NOT EXISTS report_days (sequence INTEGER PRIMARY KEY,"
             " day TEXT NOT NULL, tester INTEGER NOT NULL)",
             "CreateIndexTables");
  ExecuteSql(db, "CREATE INDEX IF NOT EXISTS report_days_by_day ON report_days (day)",
             "CreateIndexTables");
  ExecuteSql(db, "CREATE INDEX IF NOT EXISTS report_days_by_tester ON report_days (tester)",
             "CreateIndexTables");
  // A map's places without reading every field of its reports: the map's
  // rows of this index are all a map needs.
  ExecuteSql(db,
             "CREATE TABLE IF NOT EXISTS report_places (sequence INTEGER PRIMARY KEY,"
             " map TEXT NOT NULL, x REAL NOT NULL, y REAL NOT NULL, z REAL)",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE INDEX IF NOT EXISTS report_places_by_map"
             " ON report_places (map, sequence, x, y, z)",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE TABLE IF NOT EXISTS field_values (id INTEGER PRIMARY KEY,"
             " name TEXT NOT NULL, value TEXT NOT NULL, UNIQUE (name, value))",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE VIRTUAL TABLE IF NOT EXISTS value_search USING fts5(value,"
             " content='field_values', content_rowid='id', tokenize='trigram')",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE VIRTUAL TABLE IF NOT EXISTS report_search USING fts5(body,"
             " tokenize='trigram')",
             "CreateIndexTables");
  // Each report's values as words, one a value ("v" and its number in
  // field_values): the reports holding several values at once are one
  // intersection of short lists of numbers, with no text and no days read.
  ExecuteSql(db,
             "CREATE VIRTUAL TABLE IF NOT EXISTS report_values USING fts5(ids,"
             " detail=none, columnsize=0, tokenize='ascii')",
             "CreateIndexTables");
  ExecuteSql(db,
             "CREATE TABLE IF NOT EXISTS testers (id INTEGER PRIMARY KEY,"
             " last_name TEXT NOT NULL, first_name TEXT NOT NULL, email TEXT NOT NULL,"
             " code_page INTEGER NOT NULL, who TEXT NOT NULL,"
             " UNIQUE (last_name, first_name, email, code_page))",
             "CreateIndexTables");
  CreateCountTables(db);
  CreateFollowingTriggers(db);
}

namespace {

bool TableExists(sqlite3* db, const char* name) {
  Statement find = Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                           "CreateCountTables");
  Bind(db, find.get(), 1, name);
  return sqlite3_step(find.get()) == SQLITE_ROW;
}

}  // namespace

// The bodies of the count tables' triggers, a row of `new` counted or a row
// of `old` no longer.
#define COUNT_DAY_SQL                                                                   \
  " INSERT INTO day_counts (day, reports, first_sequence, last_sequence)"           \
  " VALUES (new.day, 1, new.sequence, new.sequence)"                                \
  " ON CONFLICT (day) DO UPDATE SET reports = reports + 1,"                          \
  " first_sequence = MIN(first_sequence, excluded.first_sequence),"                 \
  " last_sequence = MAX(last_sequence, excluded.last_sequence);"
#define UNCOUNT_DAY_SQL                                                                 \
  " DELETE FROM day_counts WHERE day = old.day AND reports <= 1;"                   \
  " UPDATE day_counts SET reports = reports - 1,"                                   \
  " first_sequence = (SELECT MIN(sequence) FROM report_days WHERE day = old.day),"  \
  " last_sequence = (SELECT MAX(sequence) FROM report_days WHERE day = old.day)"    \
  " WHERE day = old.day;"
#define COUNT_VALUE_SQL                                                                 \
  " INSERT INTO value_day_counts (name, value, day, reports)"                        \
  " SELECT new.name, new.value, new.day, 1 WHERE NOT EXISTS (SELECT 1"              \
  " FROM report_fields WHERE sequence = new.sequence AND position <> new.position"  \
  " AND name = new.name AND value = new.value AND day = new.day)"                   \
  " ON CONFLICT (name, value, day) DO UPDATE SET reports = reports + 1;"
#define UNCOUNT_VALUE_SQL                                                               \
  " UPDATE value_day_counts SET reports = reports - 1"                              \
  " WHERE name = old.name AND value = old.value AND day = old.day"                  \
  " AND NOT EXISTS (SELECT 1 FROM report_fields WHERE sequence = old.sequence"      \
  " AND position <> old.position AND name = old.name AND value = old.value"        \
  " AND day = old.day);"                                                            \
  " DELETE FROM value_day_counts"                                                   \
  " WHERE name = old.name AND value = old.value AND day = old.day AND reports <= 0;"

void CreateCountTables(sqlite3* db) {
  const bool existed = TableExists(db, "day_counts");
  // The triggers are made anew at every opening: a file keeps no older form
  // of them (one that read far more than the report's own rows).
  for (const char* trigger : {"day_counted", "day_uncounted", "day_moved", "value_counted",
                              "value_uncounted", "value_moved", "name_repeated", "name_unrepeated",
                              "report_indexes_erased"}) {
    ExecuteSql(db, (std::string("DROP TRIGGER IF EXISTS ") + trigger).c_str(), "CreateCountTables");
  }
  for (const char* sql : {
           // With each day's first and last report: while days follow the
           // order of arrival, a range of days is a range of numbers.
           "CREATE TABLE IF NOT EXISTS day_counts (day TEXT PRIMARY KEY,"
           " reports INTEGER NOT NULL, first_sequence INTEGER NOT NULL,"
           " last_sequence INTEGER NOT NULL) WITHOUT ROWID",
           "CREATE TABLE IF NOT EXISTS value_day_counts (name TEXT NOT NULL, value TEXT NOT NULL,"
           " day TEXT NOT NULL, reports INTEGER NOT NULL, PRIMARY KEY (name, value, day))"
           " WITHOUT ROWID",
           "CREATE TABLE IF NOT EXISTS repeated_names (name TEXT PRIMARY KEY,"
           " reports INTEGER NOT NULL) WITHOUT ROWID",
           // A report counts once a day, whatever adds, moves or deletes its row.
           "CREATE TRIGGER IF NOT EXISTS day_counted AFTER INSERT ON report_days BEGIN" COUNT_DAY_SQL
           " END",
           "CREATE TRIGGER IF NOT EXISTS day_uncounted AFTER DELETE ON report_days BEGIN"
           UNCOUNT_DAY_SQL " END",
           "CREATE TRIGGER IF NOT EXISTS day_moved AFTER UPDATE OF day ON report_days BEGIN"
           UNCOUNT_DAY_SQL COUNT_DAY_SQL " END",
           // A report counts once a value a day, even when it holds the same
           // field and value twice.
           "CREATE TRIGGER IF NOT EXISTS value_counted AFTER INSERT ON report_fields BEGIN"
           COUNT_VALUE_SQL " END",
           "CREATE TRIGGER IF NOT EXISTS value_uncounted AFTER DELETE ON report_fields BEGIN"
           UNCOUNT_VALUE_SQL " END",
           "CREATE TRIGGER IF NOT EXISTS value_moved AFTER UPDATE OF name, value, day"
           " ON report_fields BEGIN" UNCOUNT_VALUE_SQL COUNT_VALUE_SQL " END",
           // The reports that hold a field more than once: while a field has
           // none, the counts of several of its values add up. The report's
           // own rows are counted through the key (+name keeps the planner
           // off the index by name, which would read every report's field of
           // that name for each row written).
           "CREATE TRIGGER IF NOT EXISTS name_repeated AFTER INSERT ON report_fields"
           " WHEN (SELECT COUNT(*) FROM report_fields WHERE sequence = new.sequence"
           "  AND +name = new.name) = 2 BEGIN"
           " INSERT INTO repeated_names (name, reports) VALUES (new.name, 1)"
           "  ON CONFLICT (name) DO UPDATE SET reports = reports + 1;"
           " END",
           "CREATE TRIGGER IF NOT EXISTS name_unrepeated AFTER DELETE ON report_fields"
           " WHEN (SELECT COUNT(*) FROM report_fields WHERE sequence = old.sequence"
           "  AND +name = old.name) = 1 BEGIN"
           " UPDATE repeated_names SET reports = reports - 1 WHERE name = old.name;"
           " DELETE FROM repeated_names WHERE name = old.name AND reports <= 0;"
           " END",
           // Deleting reports takes their indexes along, in the same statement.
           "CREATE TRIGGER IF NOT EXISTS report_indexes_erased AFTER DELETE ON reports BEGIN"
           " DELETE FROM report_days WHERE sequence = old.sequence;"
           " DELETE FROM report_fields WHERE sequence = old.sequence;"
           " DELETE FROM report_search WHERE rowid = old.sequence;"
           " DELETE FROM report_values WHERE rowid = old.sequence;"
           " END",
       }) {
    ExecuteSql(db, sql, "CreateCountTables");
  }
  if (existed) return;
  // Indexes from before the counts: counted once from them.
  for (const char* sql : {
           "INSERT INTO day_counts (day, reports, first_sequence, last_sequence)"
           " SELECT day, COUNT(*), MIN(sequence), MAX(sequence) FROM report_days GROUP BY day",
           "INSERT INTO value_day_counts (name, value, day, reports)"
           " SELECT name, value, day, COUNT(DISTINCT sequence) FROM report_fields"
           " GROUP BY name, value, day",
           "INSERT INTO repeated_names (name, reports)"
           " SELECT name, COUNT(*) FROM (SELECT sequence, name FROM report_fields"
           "  GROUP BY sequence, name HAVING COUNT(*) > 1) GROUP BY name",
       }) {
    ExecuteSql(db, sql, "CreateCountTables");
  }
}

void CreateFollowingTriggers(sqlite3* db) {
  // A report that goes takes its rows here with it, in the statement that
  // erases it: no page, count, chart or export can find a part of it after.
  ExecuteSql(db,
             "CREATE TRIGGER IF NOT EXISTS reports_erased AFTER DELETE ON reports BEGIN"
             " DELETE FROM report_places WHERE sequence = old.sequence;"
             " DELETE FROM testers WHERE id = old.tester"
             "  AND NOT EXISTS (SELECT 1 FROM reports WHERE tester = old.tester);"
             " END",
             "CreateIndexTables");
  // A value no report holds any more leaves the values a search looks through.
  ExecuteSql(db,
             "CREATE TRIGGER IF NOT EXISTS report_fields_erased AFTER DELETE ON report_fields"
             " BEGIN"
             " DELETE FROM field_values WHERE name = old.name AND value = old.value"
             "  AND NOT EXISTS (SELECT 1 FROM report_fields"
             "   WHERE name = old.name AND value = old.value);"
             " END",
             "CreateIndexTables");
  // value_search keeps no text of its own (its content is field_values):
  // FTS5 takes a row out only when told the text it indexed for it.
  ExecuteSql(db,
             "CREATE TRIGGER IF NOT EXISTS field_values_erased AFTER DELETE ON field_values"
             " BEGIN"
             " INSERT INTO value_search (value_search, rowid, value) VALUES ('delete', old.id,"
             "  old.value);"
             " END",
             "CreateIndexTables");
}

void DropIndexTables(sqlite3* db) {
  for (const char* sql :
       {"DROP TRIGGER IF EXISTS reports_erased", "DROP TRIGGER IF EXISTS field_values_erased",
        "DROP TRIGGER IF EXISTS report_fields_erased", "DROP TABLE IF EXISTS report_places",
        "DROP TABLE IF EXISTS day_counts", "DROP TABLE IF EXISTS value_day_counts",
        "DROP TABLE IF EXISTS repeated_names", "DROP TABLE IF EXISTS report_fields", "DROP TABLE IF EXISTS report_days", "DROP TABLE IF EXISTS value_search",
        "DROP TABLE IF EXISTS field_values", "DROP TABLE IF EXISTS report_search",
        "DROP TABLE IF EXISTS report_values"}) {
    ExecuteSql(db, sql, "DropIndexTables");
  }
}

std::string ValueWord(int64_t id) { return "v" + std::to_string(id); }

IndexWriter::IndexWriter(sqlite3* db, const LaunchFields& places)
    : db_(db),
      places_(places),
      field_(Prepare(db,
                     "INSERT INTO report_fields (sequence, position, name, value, day)"
                     " VALUES (?, ?, ?, ?, ?)",
                     "IndexFields")),
      value_(Prepare(db, "INSERT OR IGNORE INTO field_values (name, value) VALUES (?, ?)",
                     "IndexFields")),
      value_text_(Prepare(db, "INSERT INTO value_search (rowid, value) VALUES (?, ?)",
                          "IndexFields")),
      value_id_(Prepare(db, "SELECT id FROM field_values WHERE name = ? AND value = ?",
                        "IndexFields")),
      values_(Prepare(db, "INSERT INTO report_values (rowid, ids) VALUES (?, ?)", "IndexFields")),
      text_(Prepare(db, "INSERT INTO report_search (rowid, body) VALUES (?, ?)", "IndexText")),
      day_(Prepare(db, "INSERT INTO report_days (sequence, day, tester) VALUES (?, ?, ?)",
                   "IndexDay")),
      place_(Prepare(db, "INSERT INTO report_places (sequence, map, x, y, z) VALUES (?, ?, ?, ?, ?)",
                     "IndexPlace")) {}

void IndexWriter::Add(int64_t sequence, int64_t tester, const StoreQuery& text,
                      const std::string& day) {
  sqlite3_reset(day_.get());
  BindNumber(db_, day_.get(), 1, sequence);
  Bind(db_, day_.get(), 2, day);
  BindNumber(db_, day_.get(), 3, tester);
  if (sqlite3_step(day_.get()) != SQLITE_DONE) FailSql(db_, "IndexDay");
  int64_t position = 0;
  const std::vector<ReportField> fields = ReportFieldsOf(text.report);
  AddPlace(sequence, fields);
  std::string ids;  // the words of report_values
  for (const ReportField& field : fields) {
    sqlite3_reset(field_.get());
    BindNumber(db_, field_.get(), 1, sequence);
    BindNumber(db_, field_.get(), 2, position++);
    Bind(db_, field_.get(), 3, field.name);
    Bind(db_, field_.get(), 4, field.value);
    Bind(db_, field_.get(), 5, day);
    if (sqlite3_step(field_.get()) != SQLITE_DONE) FailSql(db_, "IndexFields");
    sqlite3_reset(value_.get());
    Bind(db_, value_.get(), 1, field.name);
    Bind(db_, value_.get(), 2, field.value);
    if (sqlite3_step(value_.get()) != SQLITE_DONE) FailSql(db_, "IndexFields");
    int64_t id = 0;
    if (sqlite3_changes(db_) == 1) {
      id = sqlite3_last_insert_rowid(db_);
      sqlite3_reset(value_text_.get());
      BindNumber(db_, value_text_.get(), 1, id);
      Bind(db_, value_text_.get(), 2, field.value);
      if (sqlite3_step(value_text_.get()) != SQLITE_DONE) FailSql(db_, "IndexFields");
    } else {
      sqlite3_reset(value_id_.get());
      Bind(db_, value_id_.get(), 1, field.name);
      Bind(db_, value_id_.get(), 2, field.value);
      if (sqlite3_step(value_id_.get()) != SQLITE_ROW) FailSql(db_, "IndexFields");
      id = sqlite3_column_int64(value_id_.get(), 0);
      sqlite3_reset(value_id_.get());  // no read left open on the storing connection
    }
    ids += (ids.empty() ? "" : " ") + ValueWord(id);
  }
  if (!ids.empty()) {
    sqlite3_reset(values_.get());
    BindNumber(db_, values_.get(), 1, sequence);
    Bind(db_, values_.get(), 2, ids);
    if (sqlite3_step(values_.get()) != SQLITE_DONE) FailSql(db_, "IndexFields");
  }
  sqlite3_reset(text_.get());
  BindNumber(db_, text_.get(), 1, sequence);
  Bind(db_, text_.get(), 2, SearchText(text));
  if (sqlite3_step(text_.get()) != SQLITE_DONE) FailSql(db_, "IndexText");
}

void IndexWriter::AddPlace(int64_t sequence, const std::vector<ReportField>& fields) {
  // The first field of each name counts, as for "Play here".
  const ReportField* found[4] = {nullptr, nullptr, nullptr, nullptr};
  const std::string* names[4] = {&places_.map, &places_.x, &places_.y, &places_.z};
  for (const ReportField& field : fields) {
    for (int i = 0; i < 4; ++i) {
      if (found[i] == nullptr && field.name == *names[i]) found[i] = &field;
    }
  }
  if (found[0] == nullptr || found[1] == nullptr || found[2] == nullptr ||
      !IsPlainNumber(found[1]->value) || !IsPlainNumber(found[2]->value)) {
    return;
  }
  sqlite3_reset(place_.get());
  BindNumber(db_, place_.get(), 1, sequence);
  Bind(db_, place_.get(), 2, found[0]->value);
  sqlite3_bind_double(place_.get(), 3, std::strtod(found[1]->value.c_str(), nullptr));
  sqlite3_bind_double(place_.get(), 4, std::strtod(found[2]->value.c_str(), nullptr));
  if (found[3] != nullptr && IsPlainNumber(found[3]->value)) {
    sqlite3_bind_double(place_.get(), 5, std::strtod(found[3]->value.c_str(), nullptr));
  } else {
    sqlite3_bind_null(place_.get(), 5);
  }
  if (sqlite3_step(place_.get()) != SQLITE_DONE) FailSql(db_, "IndexPlace");
}

}  // namespace reportlib
