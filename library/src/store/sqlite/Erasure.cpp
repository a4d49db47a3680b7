// SqliteReportStore's erasing side (ReportStore.h): counting, reading and erasing
// the reports of an EraseScope.
#include "store/Erasure.h"

#include <sqlite3.h>

#include "store/sqlite/GroupTables.h"
#include "store/sqlite/SqliteReportStore.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

// Fills parameter 1 of a statement built with ScopeCondition; the cases must pair with that
// function's. The email goes in unchanged because the SQL compares it with COLLATE NOCASE.
void BindScope(sqlite3* db, sqlite3_stmt* statement, const EraseScope& scope) {
  switch (scope.kind) {
    case EraseScope::Kind::kReport:
      return BindNumber(db, statement, 1, scope.report);
    case EraseScope::Kind::kEmail:
      return Bind(db, statement, 1, scope.email);
    case EraseScope::Kind::kGroup:
      return BindNumber(db, statement, 1, scope.group);
    case EraseScope::Kind::kReceivedBefore:
      return Bind(db, statement, 1, scope.before);
  }
}

}  // namespace

std::string ScopeCondition(const EraseScope& scope) {
  // Each condition takes one value, as parameter 1, even where the email is compared twice;
  // ReportsIn can therefore number its own ?2 and ?3.
  switch (scope.kind) {
    case EraseScope::Kind::kReport:
      return "sequence = ?1";
    case EraseScope::Kind::kEmail:
      // Through the playtesters' table (an index look-up); a report the
      // indexing has not reached yet has no playtester and is read itself.
      return "(tester IN (SELECT id FROM testers WHERE email = ?1 COLLATE NOCASE)"
             " OR (tester IS NULL AND email = ?1 COLLATE NOCASE))";
    case EraseScope::Kind::kGroup:
      return kReportsOfGroup;  // its one "?" is the first parameter
    case EraseScope::Kind::kReceivedBefore:
      return "received_at < ?1";
  }
  // A kind outside the cases selects no report; Erase deletes by this same text.
  return "0";
}

int64_t SqliteReportStore::CountIn(const EraseScope& scope) {
  // Declared before the statement, so that C++ destroys the statement first and the lease after
  // it.
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  Statement count = Prepare(
      db, ("SELECT COUNT(*) FROM reports WHERE " + ScopeCondition(scope)).c_str(), "CountIn");
  BindScope(db, count.get(), scope);
  if (sqlite3_step(count.get()) != SQLITE_ROW) FailSql(db, "CountIn");
  return sqlite3_column_int64(count.get(), 0);
}

std::vector<StoredReport> SqliteReportStore::ReportsIn(const EraseScope& scope,
                                                       int64_t after_sequence, int64_t limit) {
  const ReadConnections::Lease reader = readers_.Take();
  sqlite3* db = reader.db();
  Statement read = Prepare(db,
                           ("SELECT sequence, received_at, guid, last_name, first_name, email,"
                            " report, code_page FROM reports WHERE " +
                            ScopeCondition(scope) + " AND sequence > ?2 ORDER BY sequence LIMIT ?3")
                               .c_str(),
                           "ReportsIn");
  BindScope(db, read.get(), scope);
  BindNumber(db, read.get(), 2, after_sequence);
  // SQLite reads a negative limit as no limit.
  BindNumber(db, read.get(), 3, limit);
  return ReadReports(db, read.get(), "ReportsIn");
}

int64_t SqliteReportStore::Erase(const EraseScope& scope) {
  // Held until the return, so another holder of mutex_ cannot slip statements into this
  // transaction on db_.
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes SQLite's write lock at once instead of at the DELETE. It stands outside the try because,
  // if it fails, there is no transaction to roll back.
  Execute("BEGIN IMMEDIATE");
  try {
    Statement erase =
        Prepare(db_, ("DELETE FROM reports WHERE " + ScopeCondition(scope)).c_str(), "Erase");
    BindScope(db_, erase.get(), scope);
    if (sqlite3_step(erase.get()) != SQLITE_DONE) FailSql(db_, "Erase");
    // The reports' own rows; the triggers' rows are not counted here.
    const int64_t erased = sqlite3_changes(db_);
    Execute("COMMIT");
    return erased;
  } catch (...) {
    // The result is ignored so that the first error is the one rethrown. The statement, local to
    // the try block, is already destroyed by now.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace reportlib
