#include "ReportStore.h"

#include <sqlite3.h>

#include "ReportFields.h"
#include "SqliteStatement.h"
#include "core/Exception.h"

namespace reportlib {

ReportStore::ReportStore(const std::string& path) : readers_(path, kDefaultSearchLimit) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw Exception("(ReportStore::ReportStore) cannot open " + path + ": " + message);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    // WAL with FULL syncs the log on every commit: a committed report outlives a kill -9.
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=FULL");
    // SQLite's own cache is 2 MB; the field index of a million reports wants
    // more to count and fill without going back to the file for every page.
    Execute("PRAGMA cache_size=-65536");
    Execute(
        "CREATE TABLE IF NOT EXISTS reports ("
        " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
        " guid TEXT NOT NULL UNIQUE,"
        " last_name TEXT NOT NULL, first_name TEXT NOT NULL, email TEXT NOT NULL,"
        " report TEXT NOT NULL,"
        " received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))");
    // A day's reports are a range of this index; so are the charts' days.
    Execute("CREATE INDEX IF NOT EXISTS reports_by_time ON reports (received_at)");
    Execute(
        "CREATE TABLE IF NOT EXISTS report_fields ("
        " sequence INTEGER NOT NULL, position INTEGER NOT NULL,"
        " name TEXT NOT NULL, value TEXT NOT NULL, day TEXT NOT NULL,"
        " PRIMARY KEY (sequence, position)) WITHOUT ROWID");
    // The report's day beside each field: a field's count, its days and the
    // values of another field are read from this index alone, never from the
    // reports themselves (a million of them do not fit a cache).
    Execute(
        "CREATE INDEX IF NOT EXISTS report_fields_by_value"
        " ON report_fields (name, value, day, sequence)");
    // The newest report whose fields are in report_fields: a library that
    // ran before the table existed (or an older copy of it) stored past it.
    Execute(
        "CREATE TABLE IF NOT EXISTS library_state (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    IndexOlderReports();
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

ReportStore::~ReportStore() {
  // The storing connection closes last: it folds the write-ahead log back
  // into the file, which a reading connection may not.
  readers_.CloseAll();
  sqlite3_close(db_);
}

void ReportStore::Execute(const char* sql) {
  Statement statement = Prepare(db_, sql, "Execute");
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (step != SQLITE_DONE) FailSql(db_, "Execute");
}

void ReportStore::StoreFields(int64_t sequence, const std::string& report) {
  Statement insert =
      Prepare(db_,
              "INSERT INTO report_fields (sequence, position, name, value, day)"
              " SELECT ?1, ?2, ?3, ?4, substr(received_at, 1, 10) FROM reports WHERE sequence = ?1",
              "StoreFields");
  int64_t position = 0;
  for (const ReportField& field : ReportFieldsOf(report)) {
    sqlite3_reset(insert.get());
    BindNumber(db_, insert.get(), 1, sequence);
    BindNumber(db_, insert.get(), 2, position++);
    Bind(db_, insert.get(), 3, field.name);
    Bind(db_, insert.get(), 4, field.value);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) FailSql(db_, "StoreFields");
  }
  Statement mark = Prepare(db_,
                           "INSERT OR REPLACE INTO library_state (name, value)"
                           " VALUES ('fields_through', ?)",
                           "StoreFields");
  BindNumber(db_, mark.get(), 1, sequence);
  if (sqlite3_step(mark.get()) != SQLITE_DONE) FailSql(db_, "StoreFields");
}

void ReportStore::IndexOlderReports() {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement older = Prepare(db_,
                              "SELECT sequence, report FROM reports WHERE sequence >"
                              " COALESCE((SELECT value FROM library_state"
                              " WHERE name = 'fields_through'), 0) ORDER BY sequence",
                              "IndexOlderReports");
    int step;
    while ((step = sqlite3_step(older.get())) == SQLITE_ROW) {
      StoreFields(sqlite3_column_int64(older.get(), 0), ColumnText(older.get(), 1));
    }
    if (step != SQLITE_DONE) FailSql(db_, "IndexOlderReports");
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

StoreOutcome ReportStore::Store(const StoreQuery& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The report and its fields are one commit: a report is never found
  // without its fields, nor fields without their report.
  Execute("BEGIN IMMEDIATE");
  try {
    const StoreOutcome outcome = StoreLocked(report);
    Execute("COMMIT");
    return outcome;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

StoreOutcome ReportStore::StoreLocked(const StoreQuery& report) {
  Statement statement = Prepare(db_,
                                "INSERT OR IGNORE INTO reports"
                                " (guid, last_name, first_name, email, report)"
                                " VALUES (?, ?, ?, ?, ?)",
                                "Store");
  Bind(db_, statement.get(), 1, report.guid);
  Bind(db_, statement.get(), 2, report.last_name);
  Bind(db_, statement.get(), 3, report.first_name);
  Bind(db_, statement.get(), 4, report.email);
  Bind(db_, statement.get(), 5, report.report);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) FailSql(db_, "Store");
  if (sqlite3_changes(db_) != 1) return StoreOutcome::kAlreadyStored;
  StoreFields(sqlite3_last_insert_rowid(db_), report.report);
  return StoreOutcome::kStored;
}

bool ReportStore::Contains(const std::string& guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement statement = Prepare(db_, "SELECT 1 FROM reports WHERE guid = ?", "Contains");
  Bind(db_, statement.get(), 1, guid);
  const int step = sqlite3_step(statement.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) FailSql(db_, "Contains");
  return step == SQLITE_ROW;
}

std::vector<StoredReport> ReportStore::All() { return Range(0, -1, Order::kOldestFirst); }

std::vector<StoredReport> ReportStore::Range(int64_t offset, int64_t limit, Order order) {
  return Range(ReportFilter(), offset, limit, order);
}

int64_t ReportStore::Count() { return Count(ReportFilter()); }

}  // namespace reportlib
