// SqliteReportStore's reading of the groups (GroupQueries.h).
#include "store/GroupQueries.h"

#include <algorithm>

#include "store/sqlite/GroupTables.h"
#include "store/sqlite/SqliteReportStore.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {
namespace {

// For a query whose first row is certain, such as COUNT(*) without grouping: no row is then an
// error, not a zero.
int64_t OneNumber(sqlite3* db, sqlite3_stmt* statement, const char* operation) {
  if (sqlite3_step(statement) != SQLITE_ROW) FailSql(db, operation);
  return sqlite3_column_int64(statement, 0);
}

// Everything about one group but its sample, from a reading connection.
bool ReadGroup(sqlite3* db, int64_t id, GroupSummary& group) {
  // `group` should arrive fresh: its fields and tester_emails are appended to, not replaced.
  Statement row = Prepare(db,
                          "SELECT count, first_at, last_at, state, assignee, regression,"
                          " x, y, z, last_sequence FROM report_groups WHERE id = ?",
                          "FindGroup");
  BindNumber(db, row.get(), 1, id);
  const int step = sqlite3_step(row.get());
  // No group has this id; `group` has not been touched yet.
  if (step == SQLITE_DONE) return false;
  if (step != SQLITE_ROW) FailSql(db, "FindGroup");
  group.id = id;
  group.count = sqlite3_column_int64(row.get(), 0);
  // Holds where no filter applies; ListGroups overwrites it with the number of the group's reports
  // that pass.
  group.matching = group.count;
  group.first_at = ColumnText(row.get(), 1);
  group.last_at = ColumnText(row.get(), 2);
  group.state = ColumnText(row.get(), 3);
  group.assignee = ColumnText(row.get(), 4);
  group.regression = sqlite3_column_int64(row.get(), 5);
  // x alone decides whether there is a place. Columns 6 to 8 are read regardless, and SQLite gives
  // 0.0 for a NULL.
  group.has_place = sqlite3_column_type(row.get(), 6) != SQLITE_NULL;
  for (int i = 0; i < 3; ++i) group.place[i] = sqlite3_column_double(row.get(), 6 + i);
  // A sequence and nothing more for now; AddSample reads the report it names once the connection
  // is given back.
  group.sample.sequence = sqlite3_column_int64(row.get(), 9);

  Statement fields = Prepare(
      db, "SELECT name, value FROM group_fields WHERE group_id = ? ORDER BY position", "FindGroup");
  BindNumber(db, fields.get(), 1, id);
  while (sqlite3_step(fields.get()) == SQLITE_ROW) {
    group.fields.push_back({ColumnText(fields.get(), 0), ColumnText(fields.get(), 1)});
  }
  Statement testers =
      Prepare(db, "SELECT COUNT(*) FROM group_testers WHERE group_id = ?", "FindGroup");
  BindNumber(db, testers.get(), 1, id);
  group.testers = OneNumber(db, testers.get(), "FindGroup");
  // At most kTestersNamed addresses, those with the most reports first and equals by email, while
  // `testers` above counts them all.
  Statement named = Prepare(db,
                            "SELECT email FROM group_testers WHERE group_id = ?"
                            " ORDER BY reports DESC, email LIMIT ?",
                            "FindGroup");
  BindNumber(db, named.get(), 1, id);
  BindNumber(db, named.get(), 2, kTestersNamed);
  while (sqlite3_step(named.get()) == SQLITE_ROW) {
    group.tester_emails.push_back(ColumnText(named.get(), 0));
  }
  return true;
}

void AddSample(ReportStore& store, GroupSummary& group) {
  // Copied out first, because Find is given the very sample this number sits in. When it is 0 or
  // the report is gone, the sample is emptied rather than left with a bare sequence.
  const int64_t newest = group.sample.sequence;
  if (newest == 0 || !store.Find(newest, group.sample)) group.sample = StoredReport();
}

}  // namespace

GroupListing SqliteReportStore::ListGroups(const ReportFilter& filter, const std::string& state,
                                           int64_t offset, int64_t limit) {
  GroupListing listing;
  struct Found {
    int64_t id;
    int64_t matching;
  };
  // Ids are gathered first and the groups read afterwards, in the same order. The block gives the
  // connection back before AddSample calls Find on the store.
  std::vector<Found> page;
  {
    const ReadConnections::Lease reader = Reader();
    sqlite3* db = reader.db();
    // The state is ?1 with or without a condition on it, so limit and offset stay ?2 and ?3.
    const std::string in_state = state.empty() ? "" : " AND g.state = ?1";
    if (filter.IsEmpty()) {
      // The counts and times kept beside each group: no report is read.
      Statement count = Prepare(
          db, ("SELECT COUNT(*) FROM report_groups g WHERE g.count > 0" + in_state).c_str(),
          "ListGroups");
      if (!state.empty()) Bind(db, count.get(), 1, state);
      listing.groups = OneNumber(db, count.get(), "ListGroups");
      Statement rows = Prepare(db,
                               ("SELECT g.id, g.count FROM report_groups g WHERE g.count > 0" +
                                in_state + " ORDER BY g.last_sequence DESC LIMIT ?2 OFFSET ?3")
                                   .c_str(),
                               "ListGroups");
      if (!state.empty()) Bind(db, rows.get(), 1, state);
      BindNumber(db, rows.get(), 2, limit);
      BindNumber(db, rows.get(), 3, offset);
      while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        page.push_back({sqlite3_column_int64(rows.get(), 0), sqlite3_column_int64(rows.get(), 1)});
      }
    } else {
      // The reports that pass, tallied per group; the page cut from the tally.
      std::vector<std::string> texts;
      const std::string matching = SqliteReportStore::MatchingSequences(filter, texts);
      // The filter's texts take the first numbers: with two of them the state is ?3.
      const std::string state_parameter = "?" + std::to_string(texts.size() + 1);
      // INDEXED BY makes SQLite refuse the statement if reports_group_of_report is missing or
      // cannot be used, so the index and this text have to change together. The join drops reports
      // that belong to no group.
      const std::string sql =
          "SELECT r.group_id, COUNT(*) AS n, MAX(r.sequence) AS newest FROM reports r"
          " INDEXED BY reports_group_of_report JOIN report_groups g ON g.id = r.group_id WHERE r.sequence IN (" +
          matching + ")" + (state.empty() ? "" : " AND g.state = " + state_parameter) +
          " GROUP BY r.group_id ORDER BY newest DESC";
      Statement rows = Prepare(db, sql.c_str(), "ListGroups");
      for (size_t i = 0; i < texts.size(); ++i) {
        Bind(db, rows.get(), static_cast<int>(i) + 1, texts[i]);
      }
      if (!state.empty()) Bind(db, rows.get(), static_cast<int>(texts.size()) + 1, state);
      int64_t index = 0;
      int step;
      while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // Stepping goes on past the page because `index` ends as the total number of groups.
        // Offset 20 and limit 10 keep indexes 20 to 29; a negative limit keeps all from the offset
        // on.
        if (index >= offset && (limit < 0 || index < offset + limit)) {
          page.push_back(
              {sqlite3_column_int64(rows.get(), 0), sqlite3_column_int64(rows.get(), 1)});
        }
        ++index;
      }
      if (step != SQLITE_DONE) FailSql(db, "ListGroups");
      listing.groups = index;
    }
    for (const Found& found : page) {
      GroupSummary group;
      // A group that is gone by now is skipped, so the listing can hold fewer rows than the page.
      if (!ReadGroup(db, found.id, group)) continue;
      group.matching = found.matching;
      listing.rows.push_back(std::move(group));
    }
  }
  for (GroupSummary& group : listing.rows) AddSample(*this, group);
  return listing;
}

bool SqliteReportStore::FindGroup(int64_t id, GroupSummary& group) {
  {
    const ReadConnections::Lease reader = Reader();
    if (!ReadGroup(reader.db(), id, group)) return false;
  }
  AddSample(*this, group);
  return true;
}

std::vector<StoredReport> SqliteReportStore::GroupReports(int64_t id, int64_t offset,
                                                          int64_t limit) {
  // Sequences are collected under the lease and the reports read through Find after it ends.
  std::vector<int64_t> sequences;
  {
    const ReadConnections::Lease reader = Reader();
    sqlite3* db = reader.db();
    Statement rows = Prepare(db,
                             (std::string("SELECT sequence FROM reports WHERE ") +
                              kReportsOfGroup + " ORDER BY sequence DESC LIMIT ? OFFSET ?")
                                 .c_str(),
                             "GroupReports");
    // The plain `?` marks number themselves from left to right, and the one in kReportsOfGroup
    // comes first.
    BindNumber(db, rows.get(), 1, id);
    BindNumber(db, rows.get(), 2, limit);
    BindNumber(db, rows.get(), 3, offset);
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
      sequences.push_back(sqlite3_column_int64(rows.get(), 0));
    }
    if (step != SQLITE_DONE) FailSql(db, "GroupReports");
  }
  std::vector<StoredReport> reports;
  for (int64_t sequence : sequences) {
    StoredReport report;
    // A report erased since its sequence was read is left out, so fewer than `limit` may come
    // back.
    if (Find(sequence, report)) reports.push_back(std::move(report));
  }
  return reports;
}

std::vector<GroupEvent> SqliteReportStore::GroupHistory(int64_t id) {
  const ReadConnections::Lease reader = Reader();
  sqlite3* db = reader.db();
  // Ordered by id, not by `at`, so events with equal times keep a fixed order. An unknown group
  // gives an empty list, the same as a group without events.
  Statement rows = Prepare(db,
                           "SELECT at, user, kind, value FROM group_events WHERE group_id = ?"
                           " ORDER BY id",
                           "GroupHistory");
  BindNumber(db, rows.get(), 1, id);
  std::vector<GroupEvent> events;
  int step;
  while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
    events.push_back({ColumnText(rows.get(), 0), ColumnText(rows.get(), 1),
                      ColumnText(rows.get(), 2), ColumnText(rows.get(), 3)});
  }
  if (step != SQLITE_DONE) FailSql(db, "GroupHistory");
  return events;
}

}  // namespace reportlib
