// The groups in the SQLite store (ReportGroups.h has the rules):
//
// Tables (beside the reports, in the store's file):
//   reports.group_id   the report's group (NULL: stored before groups,
//                      until the store groups it in the background)
//   report_groups      each group: its key (the group fields' values), its
//                      place, and kept in step by triggers on the reports
//                      table: the count, the first and last report and time;
//                      its triage: state, assignee, the report that reopened
//                      it as a regression (0: none)
//   group_fields       the group fields' names and values, for showing
//   group_testers      the playtesters (e-mail address as received) of each
//                      group with their count of reports, kept by triggers
//   group_events       the triage history: who changed what, and when
// The triggers keep everything right whatever deletes reports: a plain
// "DELETE FROM reports WHERE ..." lowers the counts, moves the first and
// last reports and drops playtesters left without a report. A group left
// with no report keeps its row (and history) but drops out of every list.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/ReportGroups.h"
#include "store/sqlite/SqliteStatement.h"
#include "text/QueryParsing.h"

namespace reportlib {

// Adds the group column to the reports, the group tables and their triggers.
void CreateGroupTables(sqlite3* db);

// The condition an erasure or a listing uses for one group's reports: bind the
// group's id to its one parameter.
constexpr const char* kReportsOfGroup = "group_id = ?";

// Chooses (or makes) the group of one report, on the storing connection,
// inside the caller's transaction; statements are prepared once.
class GroupWriter {
 public:
  GroupWriter(sqlite3* db, GroupRules rules);
  // The group of a report whose decoded text is `text`.
  int64_t GroupOf(const StoreQuery& text);

 private:
  int64_t MakeGroup(const std::string& key, const std::vector<std::string>& values,
                    const double* place);

  sqlite3* db_;
  const GroupRules rules_;
  Statement any_;        // a group of the key, whatever its place
  Statement placeless_;  // the group of the key without a place
  Statement near_;       // groups of the key whose place is in a box around one
  Statement add_;
  Statement add_field_;
};

}  // namespace reportlib
