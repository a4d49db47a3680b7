// Small helpers around SQLite's C interface for the store's files: a prepared
// statement that finalizes itself, and failures thrown as Exception naming the
// store's operation.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace reportlib {

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

[[noreturn]] void FailSql(sqlite3* db, const std::string& operation);
Statement Prepare(sqlite3* db, const char* sql, const char* operation);
void Bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text);
void BindNumber(sqlite3* db, sqlite3_stmt* statement, int index, int64_t number);
std::string ColumnText(sqlite3_stmt* statement, int column);
// Runs a statement that returns no rows we need.
void ExecuteSql(sqlite3* db, const char* sql, const char* operation);
// Whether `table` has a column `column` (a file from before it was added may not).
bool HasColumn(sqlite3* db, const char* table, const char* column);

}  // namespace reportlib
