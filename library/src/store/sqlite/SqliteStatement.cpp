/*
 * Turns SQLite's result codes into exceptions and its raw statements into owned ones. Callers
 * prepare, bind by one-based index, step, then read columns. FailSql reads the connection's latest
 * error, so it must run before another call on that connection replaces it.
 */
#include "store/sqlite/SqliteStatement.h"

#include "core/Exception.h"
#include "store/sqlite/SqliteReportStore.h"

namespace reportlib {

void FailSql(sqlite3* db, const std::string& operation) {
  // Only the time limit of a search interrupts a statement (ReadConnections.h).
  if (sqlite3_errcode(db) == SQLITE_INTERRUPT) {
    throw SearchTimedOut("(ReportStore::" + operation + ") the search ran past its time limit");
  }
  throw Exception("(ReportStore::" + operation + ") " + sqlite3_errmsg(db));
}

Statement Prepare(sqlite3* db, const char* sql, const char* operation) {
  // Stays null when compiling fails, so throwing before a Statement owns it leaks nothing.
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) FailSql(db, operation);
  return Statement(statement);
}

void Bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may be gone before the step.
  if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    FailSql(db, "Bind");
  }
}

void BindNumber(sqlite3* db, sqlite3_stmt* statement, int index, int64_t number) {
  if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) FailSql(db, "Bind");
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  // NULL reads as an empty string; the explicit byte count keeps embedded zero bytes.
  return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

void ExecuteSql(sqlite3* db, const char* sql, const char* operation) {
  Statement statement = Prepare(db, sql, operation);
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (step != SQLITE_DONE) FailSql(db, operation);
}

bool HasColumn(sqlite3* db, const char* table, const char* column) {
  Statement info =
      Prepare(db, (std::string("PRAGMA table_info(") + table + ")").c_str(), "HasColumn");
  while (sqlite3_step(info.get()) == SQLITE_ROW) {
    if (ColumnText(info.get(), 1) == column) return true;
  }
  return false;
}

}  // namespace reportlib
