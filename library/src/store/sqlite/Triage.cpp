#include "store/Triage.h"

#include <algorithm>

#include "render/ReportViews.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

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

const std::vector<std::string>& GroupStates() {
  static const std::vector<std::string> states = {"new", "confirmed", "fixed", "wontfix"};
  return states;
}

bool IsGroupState(const std::string& state) {
  const auto& states = GroupStates();
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::string StateLabel(const std::string& state) {
  return state == "wontfix" ? "won't fix" : state;
}

std::string ApplyTriage(ReportStore& store, int64_t group, const std::string& user,
                        const TriageChange& change, const std::vector<std::string>& users) {
  std::string value = change.value;
  if (change.action == "state") {
    if (!IsGroupState(value)) return "no such state: " + value;
  } else if (change.action == "assign") {
    if (!value.empty() && std::find(users.begin(), users.end(), value) == users.end()) {
      return "no such user: " + value;
    }
  } else if (change.action == "comment") {
    value = Utf8Text(value);  // a form of another charset is read as Windows-1252
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) return "the comment is empty";
    if (value.size() > kMaxComment) {
      return "the comment is longer than " + std::to_string(kMaxComment) + " bytes";
    }
  } else {
    return "no such change: " + change.action;
  }
  std::string error;
  store.Change([&](sqlite3* db) {
    Statement current =
        Prepare(db, "SELECT assignee FROM report_groups WHERE id = ?", "ApplyTriage");
    BindNumber(db, current.get(), 1, group);
    if (sqlite3_step(current.get()) != SQLITE_ROW) {
      error = "no group " + std::to_string(group);
      return;
    }
    const std::string assignee = ColumnText(current.get(), 0);
    current.reset();
    if (change.action == "comment") {
      AddEvent(db, group, user, "comment", value);
      return;
    }
    const bool is_state = change.action == "state";
    if (!is_state && assignee == value) return;  // nothing to record
    // Setting a state, even the same one, acknowledges a regression.
    Statement update = Prepare(db,
                               is_state ? "UPDATE report_groups SET state = ?, regression = 0"
                                          " WHERE id = ?"
                                        : "UPDATE report_groups SET assignee = ? WHERE id = ?",
                               "ApplyTriage");
    Bind(db, update.get(), 1, value);
    BindNumber(db, update.get(), 2, group);
    if (sqlite3_step(update.get()) != SQLITE_DONE) FailSql(db, "ApplyTriage");
    AddEvent(db, group, user, is_state ? "state" : "assignee", value);
  });
  return error;
}

}  // namespace reportlib
