#include "ReportStore.h"

#include <sqlite3.h>

#include <memory>

#include "core/Exception.h"

namespace reportlib {
namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

[[noreturn]] void Fail(sqlite3* db, const std::string& operation) {
  throw Exception("(ReportStore::" + operation + ") " + sqlite3_errmsg(db));
}

Statement Prepare(sqlite3* db, const char* sql, const char* operation) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(db, operation);
  return Statement(statement);
}

void Bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db, "Bind");
  }
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

}  // namespace

ReportStore::ReportStore(const std::string& path) {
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
    Execute(
        "CREATE TABLE IF NOT EXISTS reports ("
        " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
        " guid TEXT NOT NULL UNIQUE,"
        " last_name TEXT NOT NULL, first_name TEXT NOT NULL, email TEXT NOT NULL,"
        " report TEXT NOT NULL,"
        " received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

ReportStore::~ReportStore() { sqlite3_close(db_); }

void ReportStore::Execute(const char* sql) {
  Statement statement = Prepare(db_, sql, "Execute");
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (step != SQLITE_DONE) Fail(db_, "Execute");
}

StoreOutcome ReportStore::Store(const StoreQuery& report) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  if (sqlite3_step(statement.get()) != SQLITE_DONE) Fail(db_, "Store");
  return sqlite3_changes(db_) == 1 ? StoreOutcome::kStored : StoreOutcome::kAlreadyStored;
}

bool ReportStore::Contains(const std::string& guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement statement = Prepare(db_, "SELECT 1 FROM reports WHERE guid = ?", "Contains");
  Bind(db_, statement.get(), 1, guid);
  const int step = sqlite3_step(statement.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) Fail(db_, "Contains");
  return step == SQLITE_ROW;
}

std::vector<StoredReport> ReportStore::All() { return Range(0, -1, Order::kOldestFirst); }

std::vector<StoredReport> ReportStore::Range(int64_t offset, int64_t limit, Order order) {
  std::lock_guard<std::mutex> lock(mutex_);
  // SQLite takes a negative LIMIT as "no limit".
  Statement statement = Prepare(db_,
                                order == Order::kOldestFirst
                                    ? "SELECT sequence, received_at, guid, last_name, first_name,"
                                      " email, report FROM reports ORDER BY sequence"
                                      " LIMIT ? OFFSET ?"
                                    : "SELECT sequence, received_at, guid, last_name, first_name,"
                                      " email, report FROM reports ORDER BY sequence DESC"
                                      " LIMIT ? OFFSET ?",
                                "Range");
  if (sqlite3_bind_int64(statement.get(), 1, limit) != SQLITE_OK ||
      sqlite3_bind_int64(statement.get(), 2, offset) != SQLITE_OK) {
    Fail(db_, "Range");
  }
  std::vector<StoredReport> reports;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    StoredReport row;
    row.sequence = sqlite3_column_int64(statement.get(), 0);
    row.received_at = ColumnText(statement.get(), 1);
    row.fields.guid = ColumnText(statement.get(), 2);
    row.fields.last_name = ColumnText(statement.get(), 3);
    row.fields.first_name = ColumnText(statement.get(), 4);
    row.fields.email = ColumnText(statement.get(), 5);
    row.fields.report = ColumnText(statement.get(), 6);
    reports.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) Fail(db_, "Range");
  return reports;
}

int64_t ReportStore::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement statement = Prepare(db_, "SELECT COUNT(*) FROM reports", "Count");
  if (sqlite3_step(statement.get()) != SQLITE_ROW) Fail(db_, "Count");
  return sqlite3_column_int64(statement.get(), 0);
}

}  // namespace reportlib
