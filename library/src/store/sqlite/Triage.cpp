// SqliteReportStore's triage of a group (Triage.h).
#include "store/Triage.h"

#include "store/sqlite/SqliteReportStore.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

// Appends one row to the group's history, stamped with SQLite's UTC clock to the millisecond. It
// opens no transaction but runs inside ApplyTriage's, so a throw here also undoes the update made
// before it.
void AddEvent(sqlite3* db, int64_t group, const std::string& user, const char* kind,
              const std::string& value) {
  Statement add = Prepare(db,
                          "INSERT INTO group_events (group_id, at, user, kind, value) VALUES"
                          " (?, strftime('%Y-%m-%d %H:%M:%f', 'now'), ?, ?, ?)",
                          "ApplyTriage");
  BindNumber(db, add.get(), 1, group);
  Bind(db, add.get(), 2, user);
  Bind(db, add.get(), 3, kind);
  Bind(db, add.get(), 4, value);
  if (sqlite3_step(add.get()) != SQLITE_DONE) FailSql(db, "ApplyTriage");
}

}  // namespace

std::string SqliteReportStore::ApplyTriage(int64_t group, const std::string& user,
                                           const TriageChange& change,
                                           const std::vector<std::string>& users) {
  std::string value;
  // `value` is what the steps below store and log; a refusal returns before any transaction
  // starts.
  const std::string refused = CheckTriage(change, users, value);
  if (!refused.empty()) return refused;
  std::string error;
  Change([&](sqlite3* db) {
    Statement current =
        Prepare(db, "SELECT assignee FROM report_groups WHERE id = ?", "ApplyTriage");
    BindNumber(db, current.get(), 1, group);
    if (sqlite3_step(current.get()) != SQLITE_ROW) {
      // Returning ends the lambda normally, so a transaction without writes commits and the caller
      // gets this text.
      error = "no group " + std::to_string(group);
      return;
    }
    const std::string assignee = ColumnText(current.get(), 0);
    // Finalizes the read before the writes; `assignee` is already a copy, as the column's memory
    // goes with the statement.
    current.reset();
    if (change.action == "comment") {
      AddEvent(db, group, user, "comment", value);
      return;
    }
    const bool is_state = change.action == "state";
    // Assigning "ann" to a group "ann" already has adds no event and returns an empty string, as
    // success does.
    if (!is_state && assignee == value) return;  // nothing to record
    // Setting a state, even the same one, acknowledges a regression.
    Statement update = Prepare(db,
                               is_state ? "UPDATE report_groups SET state = ?, regression = 0"
                                          " WHERE id = ?"
                                        : "UPDATE report_groups SET assignee = ? WHERE id = ?",
                               "ApplyTriage");
    // Both UPDATE texts take the value first and the id second, so these bindings serve either.
    Bind(db, update.get(), 1, value);
    BindNumber(db, update.get(), 2, group);
    if (sqlite3_step(update.get()) != SQLITE_DONE) FailSql(db, "ApplyTriage");
    AddEvent(db, group, user, is_state ? "state" : "assignee", value);
  });
  return error;
}

}  // namespace reportlib
