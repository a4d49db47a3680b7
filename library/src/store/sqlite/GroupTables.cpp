/*
 * Sorts stored reports into groups and keeps each group's tallies in SQLite. CreateGroupTables has
 * to run before a GroupWriter is built, as SQLite can't prepare a statement on a table that
 * doesn't exist. GroupOf then finds a group by key and place, or has MakeGroup insert an empty
 * one, and returns its id. Counting happens later, when a report row carrying that id is written
 * and the triggers on reports fire.
 */
#include "store/sqlite/GroupTables.h"

#include <limits>

namespace reportlib {
namespace {

// What a report brings to its group, on insert (a new report) or on update (an
// older one given its group in the background): the count, the first and last
// report, its playtester; and a report arriving in a fixed group reopens it as
// a regression, noted in the history.
constexpr const char* kJoinGroup =
    " INSERT INTO group_events (group_id, at, user, kind, value)"
    "  SELECT id, NEW.received_at, '', 'regression', NEW.sequence FROM report_groups"
    "  WHERE id = NEW.group_id AND state = 'fixed';"
    " UPDATE report_groups SET count = count + 1,"
    "  first_sequence = MIN(COALESCE(first_sequence, NEW.sequence), NEW.sequence),"
    "  first_at = CASE WHEN first_sequence IS NULL OR NEW.sequence < first_sequence"
    "   THEN NEW.received_at ELSE first_at END,"
    "  last_sequence = MAX(COALESCE(last_sequence, NEW.sequence), NEW.sequence),"
    "  last_at = CASE WHEN last_sequence IS NULL OR NEW.sequence > last_sequence"
    "   THEN NEW.received_at ELSE last_at END,"
    "  regression = CASE WHEN state = 'fixed' THEN NEW.sequence ELSE regression END,"
    "  state = CASE WHEN state = 'fixed' THEN 'new' ELSE state END"
    "  WHERE id = NEW.group_id;"
    " INSERT OR IGNORE INTO group_testers (group_id, email, reports)"
    "  VALUES (NEW.group_id, NEW.email, 0);"
    " UPDATE group_testers SET reports = reports + 1"
    "  WHERE group_id = NEW.group_id AND email = NEW.email;";

}  // namespace

// Can run at each opening: a step is skipped when its column, table, index or trigger is already
// there. For the same reason a changed definition below doesn't reach a file that holds an older
// one of that name. The reports table must already exist.
void CreateGroupTables(sqlite3* db) {
  // SQLite has no IF NOT EXISTS for a column, and adding it twice fails. Earlier rows read NULL in
  // it. The indexes and triggers below name group_id, so it comes first.
  if (!HasColumn(db, "reports", "group_id")) {
    ExecuteSql(db, "ALTER TABLE reports ADD COLUMN group_id INTEGER", "CreateGroupTables");
  }
  for (const char* sql : {
           // A group's reports in order; the ungrouped ones (NULL) first.
           "CREATE INDEX IF NOT EXISTS reports_by_group ON reports (group_id, sequence)",
           // The group of each report without reading the report: a filtered
           // list of groups tallies tens of thousands of them.
           "CREATE INDEX IF NOT EXISTS reports_group_of_report ON reports (sequence, group_id)",
           "CREATE TABLE IF NOT EXISTS report_groups (id INTEGER PRIMARY KEY,"
           " key TEXT NOT NULL, x REAL, y REAL, z REAL,"
           " count INTEGER NOT NULL DEFAULT 0, first_sequence INTEGER, last_sequence INTEGER,"
           " first_at TEXT, last_at TEXT, state TEXT NOT NULL DEFAULT 'new',"
           " assignee TEXT NOT NULL DEFAULT '', regression INTEGER NOT NULL DEFAULT 0)",
           "CREATE INDEX IF NOT EXISTS report_groups_by_key ON report_groups (key, x)",
           // The list of groups, newest activity first, without the empty ones.
           "CREATE INDEX IF NOT EXISTS report_groups_by_activity"
           " ON report_groups (last_sequence) WHERE count > 0",
           "CREATE TABLE IF NOT EXISTS group_fields (group_id INTEGER NOT NULL,"
           " position INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,"
           " PRIMARY KEY (group_id, position)) WITHOUT ROWID",
           "CREATE TABLE IF NOT EXISTS group_testers (group_id INTEGER NOT NULL,"
           " email TEXT NOT NULL, reports INTEGER NOT NULL,"
           " PRIMARY KEY (group_id, email)) WITHOUT ROWID",
           "CREATE TABLE IF NOT EXISTS group_events (id INTEGER PRIMARY KEY,"
           " group_id INTEGER NOT NULL, at TEXT NOT NULL, user TEXT NOT NULL,"
           " kind TEXT NOT NULL, value TEXT NOT NULL)",
           "CREATE INDEX IF NOT EXISTS group_events_by_group ON group_events (group_id, id)",
       }) {
    ExecuteSql(db, sql, "CreateGroupTables");
  }
  // The shared body writes the event before the UPDATE, which turns 'fixed' into 'new' and would
  // hide the regression. Say a fixed group holds reports 5 and 9, and 12 arrives: an event with
  // value 12 is noted, count goes from 2 to 3, last_sequence and regression become 12.
  ExecuteSql(db,
             (std::string("CREATE TRIGGER IF NOT EXISTS group_gains_report AFTER INSERT ON reports"
                          " WHEN NEW.group_id IS NOT NULL BEGIN") +
              kJoinGroup + " END")
                 .c_str(),
             "CreateGroupTables");
  // Fires only on the step from NULL to a group, so writing group_id again on a grouped report
  // doesn't count it twice.
  ExecuteSql(db,
             (std::string("CREATE TRIGGER IF NOT EXISTS group_gains_older_report"
                          " AFTER UPDATE OF group_id ON reports"
                          " WHEN OLD.group_id IS NULL AND NEW.group_id IS NOT NULL BEGIN") +
              kJoinGroup + " END")
                 .c_str(),
             "CreateGroupTables");
  // The deleted row is already gone when this runs, so the subqueries find the next first or last
  // report. Each CASE tests the values from before the UPDATE, so first_at still sees the old
  // first_sequence. With reports 3, 7 and 9, deleting 9 gives count 2 and last_sequence 7.
  // Deleting a group's only report gives count 0 and NULLs, which COALESCE in the joining triggers
  // handles.
  ExecuteSql(db,
             "CREATE TRIGGER IF NOT EXISTS group_loses_report AFTER DELETE ON reports"
             " WHEN OLD.group_id IS NOT NULL BEGIN"
             " UPDATE report_groups SET count = count - 1,"
             "  first_sequence = CASE WHEN first_sequence = OLD.sequence THEN"
             "   (SELECT MIN(sequence) FROM reports WHERE group_id = OLD.group_id)"
             "   ELSE first_sequence END,"
             "  first_at = CASE WHEN first_sequence = OLD.sequence THEN"
             "   (SELECT received_at FROM reports WHERE group_id = OLD.group_id"
             "    ORDER BY sequence LIMIT 1) ELSE first_at END,"
             "  last_sequence = CASE WHEN last_sequence = OLD.sequence THEN"
             "   (SELECT MAX(sequence) FROM reports WHERE group_id = OLD.group_id)"
             "   ELSE last_sequence END,"
             "  last_at = CASE WHEN last_sequence = OLD.sequence THEN"
             "   (SELECT received_at FROM reports WHERE group_id = OLD.group_id"
             "    ORDER BY sequence DESC LIMIT 1) ELSE last_at END"
             "  WHERE id = OLD.group_id;"
             " UPDATE group_testers SET reports = reports - 1"
             "  WHERE group_id = OLD.group_id AND email = OLD.email;"
             " DELETE FROM group_testers"
             "  WHERE group_id = OLD.group_id AND email = OLD.email AND reports <= 0;"
             " END",
             "CreateGroupTables");
}

// The lookups sort by id, so the lowest id comes first. near_ limits only x and y, and reads z for
// WithinRadius. BETWEEN is not true for NULL, so groups without a place drop out of it.
GroupWriter::GroupWriter(sqlite3* db, GroupRules rules)
    : db_(db),
      rules_(std::move(rules)),
      any_(
          Prepare(db, "SELECT id FROM report_groups WHERE key = ? ORDER BY id LIMIT 1", "GroupOf")),
      placeless_(Prepare(db,
                         "SELECT id FROM report_groups WHERE key = ? AND x IS NULL"
                         " ORDER BY id LIMIT 1",
                         "GroupOf")),
      near_(Prepare(db,
                    "SELECT id, x, y, z FROM report_groups WHERE key = ?1"
                    " AND x BETWEEN ?2 AND ?3 AND y BETWEEN ?4 AND ?5 ORDER BY id",
                    "GroupOf")),
      add_(Prepare(db, "INSERT INTO report_groups (key, x, y, z) VALUES (?, ?, ?, ?)", "GroupOf")),
      add_field_(Prepare(db,
                         "INSERT INTO group_fields (group_id, position, name, value)"
                         " VALUES (?, ?, ?, ?)",
                         "GroupOf")) {}

int64_t GroupWriter::GroupOf(const StoreQuery& text) {
  const GroupKey group = GroupKeyOf(text, rules_);
  const std::string& key = group.key;
  const std::vector<std::string>& values = group.values;
  const bool has_place = group.has_place;
  const double* place = group.place;
  const auto first_id = [this](sqlite3_stmt* statement, const std::string& key) -> int64_t {
    sqlite3_reset(statement);
    Bind(db_, statement, 1, key);
    // The result is kept past the reset, so that a failure isn't taken for a missing group and
    // answered with a new one.
    const int step = sqlite3_step(statement);
    const int64_t found = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    // Reset at once: a statement left in its row would keep this connection
    // reading an old snapshot, and its next write would find the file
    // changed by others (an erasure, a script) and fail as "locked".
    sqlite3_reset(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE) FailSql(db_, "GroupOf");
    return found;
  };
  if (rules_.radius <= 0) {
    const int64_t found = first_id(any_.get(), key);
    return found ? found : MakeGroup(key, values, has_place ? place : nullptr);
  }
  // With a radius, a report without a place joins only a group without one, and near_ never
  // returns such a group, so the two kinds stay apart.
  if (!has_place) {
    const int64_t found = first_id(placeless_.get(), key);
    return found ? found : MakeGroup(key, values, nullptr);
  }
  // Candidates from a box around the place, then the nearest within the
  // radius; the oldest group among equally near ones.
  sqlite3_stmt* near = near_.get();
  sqlite3_reset(near);
  Bind(db_, near, 1, key);
  sqlite3_bind_double(near, 2, place[0] - rules_.radius);
  sqlite3_bind_double(near, 3, place[0] + rules_.radius);
  sqlite3_bind_double(near, 4, place[1] - rules_.radius);
  sqlite3_bind_double(near, 5, place[1] + rules_.radius);
  int64_t nearest = 0;
  double nearest_distance = std::numeric_limits<double>::infinity();
  int step;
  while ((step = sqlite3_step(near)) == SQLITE_ROW) {
    const double group_place[3] = {sqlite3_column_double(near, 1), sqlite3_column_double(near, 2),
                                   sqlite3_column_double(near, 3)};
    double distance = 0;
    // WithinRadius fills in distance, so it has to run before the comparison. Rows come by rising
    // id and < is strict: if groups 4 and 9 are both at distance 2, group 4 stays.
    if (WithinRadius(rules_, place, group_place, distance) && distance < nearest_distance) {
      nearest = sqlite3_column_int64(near, 0);
      nearest_distance = distance;
    }
  }
  sqlite3_reset(near);
  if (step != SQLITE_DONE) FailSql(db_, "GroupOf");
  return nearest ? nearest : MakeGroup(key, values, place);
}

// The new row has only a key and a place: count starts at 0 and the first and last report at NULL
// until a trigger counts the report in. The triggers don't move the place, so later reports are
// measured against that of the report that founded the group.
int64_t GroupWriter::MakeGroup(const std::string& key, const std::vector<std::string>& values,
                               const double* place) {
  sqlite3_reset(add_.get());
  Bind(db_, add_.get(), 1, key);
  for (int i = 0; i < 3; ++i) {
    if (place) {
      sqlite3_bind_double(add_.get(), 2 + i, place[i]);
    } else {
      // A reset keeps the old bindings, so without this a group with no place would take the place
      // of the one made before it.
      sqlite3_bind_null(add_.get(), 2 + i);
    }
  }
  if (sqlite3_step(add_.get()) != SQLITE_DONE) FailSql(db_, "GroupOf");
  const int64_t group = sqlite3_last_insert_rowid(db_);
  // values[i] belongs to rules_.fields[i], so there must be no more values than fields; position
  // keeps their order.
  for (size_t i = 0; i < values.size(); ++i) {
    sqlite3_reset(add_field_.get());
    BindNumber(db_, add_field_.get(), 1, group);
    BindNumber(db_, add_field_.get(), 2, static_cast<int64_t>(i));
    Bind(db_, add_field_.get(), 3, rules_.fields[i]);
    Bind(db_, add_field_.get(), 4, values[i]);
    if (sqlite3_step(add_field_.get()) != SQLITE_DONE) FailSql(db_, "GroupOf");
  }
  return group;
}

}  // namespace reportlib
