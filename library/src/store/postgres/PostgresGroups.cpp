// PostgresReportStore's groups and their triage (ReportGroups.h, Triage.h,
// GroupQueries.h): the same groups as the SQLite store forms, chosen inside
// the report's transaction. Two libraries storing reports of one key at the
// same moment take turns on that key (an advisory lock), so they never make
// two groups where one library would make one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "store/ReportGroups.h"
#include "store/Triage.h"
#include "store/postgres/PostgresReportStore.h"

namespace reportlib {
namespace {

// An SQL expression, spliced into statement text rather than bound as a parameter, so the server's
// clock stamps the event. It uses the same format as the default of reports.received_at, which
// keeps triage events and the regression events copied from received_at comparable as text.
constexpr const char* kNow = "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS')";

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so a stored place and the box bounds computed from it don't drift by rounding.
std::string Real(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

// Looks for an existing group by key and, when the rules set a radius, by place; it inserts one
// only when nothing fits. A group keeps the place of the report that founded it, as joining never
// moves it. With radius 10 and a group founded at x = 0, a report at x = 8 can join, but one at x
// = 16 searches from 6 to 26 and misses it, even though the report at 8 is near.
int64_t PostgresReportStore::GroupOf(PgConnection& writer, const StoreQuery& text) {
  const GroupKey found_key = GroupKeyOf(text, group_rules_);
  const std::string& key = found_key.key;
  const std::vector<std::string>& values = found_key.values;
  const bool has_place = found_key.has_place;
  const double* place = found_key.place;
  // Must come before the lookup: the lock lasts until the storing transaction ends, so no other
  // store of this key can look and insert in between. Two keys with the same hash merely wait for
  // each other.
  writer.Run("SELECT pg_advisory_xact_lock(hashtext($1))", {key}, "GroupOf");
  // Zero stands for "no group": the identity column numbers groups from 1.
  const auto first = [&](const char* sql) -> int64_t {
    const PgResult found = writer.Run(sql, {key}, "GroupOf");
    return found.Rows() ? found.Number(0, 0) : 0;
  };
  const double radius = group_rules_.radius;
  int64_t group = 0;
  // Without a radius the key alone decides, whether or not the report or the group has a place.
  if (radius <= 0) {
    group = first("SELECT id FROM report_groups WHERE key = $1 ORDER BY id LIMIT 1");
  } else if (!has_place) {
    // A report without a place joins only a group without one, never a placed group that shares
    // its key.
    group = first("SELECT id FROM report_groups WHERE key = $1 AND x IS NULL ORDER BY id LIMIT 1");
  } else {
    // Candidates from a box around the place, then the nearest within the
    // radius; the oldest group among equally near ones.
    const PgResult near = writer.Run(
        "SELECT id, x, y, COALESCE(z, 0) FROM report_groups WHERE key = $1"
        " AND x BETWEEN $2 AND $3 AND y BETWEEN $4 AND $5 ORDER BY id",
        {key, Real(place[0] - radius), Real(place[0] + radius), Real(place[1] - radius),
         Real(place[1] + radius)},
        "GroupOf");
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < near.Rows(); ++i) {
      const double group_place[3] = {near.Real(i, 1), near.Real(i, 2), near.Real(i, 3)};
      double distance = 0;
      // The box is only a coarse filter: with radius 10, a place 9 away in both x and y is inside
      // it yet about 12.7 away. The strict comparison, with rows in id order, is what leaves the
      // oldest group the winner of a tie.
      if (WithinRadius(group_rules_, place, group_place, distance) && distance < nearest) {
        group = near.Number(i, 0);
        nearest = distance;
      }
    }
  }
  if (group) return group;
  const bool placed = has_place;
  // The place is stored even when the radius is zero and played no part in the lookup. Nulls mark
  // a group without a place, which the "x IS NULL" lookup relies on.
  const PgResult made = writer.Run(
      "INSERT INTO report_groups (key, x, y, z) VALUES ($1, $2, $3, $4) RETURNING id",
      {key, placed ? PgParam(Real(place[0])) : std::nullopt,
       placed ? PgParam(Real(place[1])) : std::nullopt,
       placed ? PgParam(Real(place[2])) : std::nullopt},
      "GroupOf");
  group = made.Number(0, 0);
  // Values run parallel to the rules' fields, and the index becomes the position by which
  // ReadGroup later orders them. They are written once, when the group is made.
  for (size_t i = 0; i < values.size(); ++i) {
    writer.Run("INSERT INTO group_fields (group_id, position, name, value) VALUES ($1, $2, $3, $4)",
               {std::to_string(group), std::to_string(i), group_rules_.fields[i], values[i]},
               "GroupOf");
  }
  return group;
}

// Runs in the transaction that stores the report, after its row exists, because the event copies
// received_at from that row. The state test sits inside the UPDATE, so only the first report after
// a fix matches; later ones find the group already 'new' and add no event.
void PostgresReportStore::JoinGroup(PgConnection& writer, int64_t group, int64_t sequence) {
  // A report arriving in a fixed group reopens it as a regression.
  const PgResult reopened = writer.Run(
      "UPDATE report_groups SET state = 'new', regression = $2 WHERE id = $1 AND state = 'fixed'"
      " RETURNING id",
      {std::to_string(group), std::to_string(sequence)}, "Store");
  // The sequence serves twice, as the event's text value and as the bigint key, hence the two
  // casts of one parameter.
  if (reopened.Rows()) {
    writer.Run(
        "INSERT INTO group_events (group_id, at, author, kind, value)"
        " SELECT $1, received_at, '', 'regression', $2::text FROM reports WHERE sequence = $2::bigint",
        {std::to_string(group), std::to_string(sequence)}, "Store");
  }
}

// Fills everything but the sample report, of which it sets only the sequence for AddSample to
// follow. Fields and addresses are appended, so the caller must pass a fresh summary.
bool PostgresReportStore::ReadGroup(PgConnection& reader, int64_t id, GroupSummary& group) {
  const std::string number = std::to_string(id);
  const PgResult row = reader.Run(
      "SELECT state, assignee, regression, x, y, z FROM report_groups WHERE id = $1", {number},
      "FindGroup");
  if (row.Rows() == 0) return false;
  group.id = id;
  group.state = row.Text(0, 0);
  group.assignee = row.Text(0, 1);
  group.regression = row.Number(0, 2);
  group.has_place = !row.IsNull(0, 3);
  for (int i = 0; i < 3; ++i) group.place[i] = row.IsNull(0, 3 + i) ? 0 : row.Real(0, 3 + i);
  // Counts and times are computed from the reports on each read. First and last go by sequence,
  // not by the clock. A group with no reports gives 0 and empty times. Addresses are compared as
  // raw bytes, so two spellings differing in case count as two testers.
  const PgResult reports = reader.Run(
      "SELECT count(*), COALESCE(max(sequence), 0),"
      " COALESCE((SELECT received_at FROM reports WHERE group_id = $1 ORDER BY sequence LIMIT 1), ''),"
      " COALESCE((SELECT received_at FROM reports WHERE group_id = $1 ORDER BY sequence DESC"
      "  LIMIT 1), ''),"
      " count(DISTINCT email) FROM reports WHERE group_id = $1",
      {number}, "FindGroup");
  group.count = reports.Number(0, 0);
  // The default for a group read without a filter; ListGroups replaces it with its own tally.
  group.matching = group.count;
  group.sample.sequence = reports.Number(0, 1);
  group.first_at = reports.Text(0, 2);
  group.last_at = reports.Text(0, 3);
  group.testers = reports.Number(0, 4);
  const PgResult fields = reader.Run(
      "SELECT name, value FROM group_fields WHERE group_id = $1 ORDER BY position", {number},
      "FindGroup");
  for (int i = 0; i < fields.Rows(); ++i) group.fields.push_back({fields.Text(i, 0), fields.Text(i, 1)});
  // The most frequent reporters come first, with equal counts ordered by address so that the cut
  // at the limit is stable.
  const PgResult named = reader.Run(
      "SELECT email FROM reports WHERE group_id = $1 GROUP BY email"
      " ORDER BY count(*) DESC, email LIMIT $2",
      {number, std::to_string(kTestersNamed)}, "FindGroup");
  for (int i = 0; i < named.Rows(); ++i) group.tester_emails.push_back(named.Bytes(i, 0));
  return true;
}

// Called after the pooled read has returned, so no reading connection is held while Find does its
// own read. If the newest report has gone by then, the sample is emptied rather than left with a
// bare sequence.
void PostgresReportStore::AddSample(GroupSummary& group) {
  const int64_t newest = group.sample.sequence;
  if (newest == 0 || !Find(newest, group.sample)) group.sample = StoredReport();
}

// Lists groups having at least one report that passes the filter, ordered by their newest matching
// report.
GroupListing PostgresReportStore::ListGroups(const ReportFilter& filter, const std::string& state,
                                             int64_t offset, int64_t limit) {
  GroupListing listing;
  std::vector<PgParam> params;
  // Parameter numbers follow the order of appending: filter, state, limit, offset. If the filter
  // takes two, the state is $3, the limit $4 and the offset $5; without a state, the last two are
  // $3 and $4.
  const std::string matching = MatchingSequences(filter, params);
  std::string where = " WHERE r.sequence IN (" + matching + ")";
  if (!state.empty()) {
    params.push_back(state);
    where += " AND g.state = $" + std::to_string(params.size());
  }
  const std::string tally =
      "SELECT r.group_id AS id, count(*) AS n, max(r.sequence) AS newest FROM reports r"
      " JOIN report_groups g ON g.id = r.group_id" + where + " GROUP BY r.group_id";
  std::vector<PgParam> paged = params;
  // A null limit means no limit in PostgreSQL. It goes into a copy because the counting statement
  // names neither limit nor offset and must not be given them.
  paged.push_back(limit < 0 ? std::nullopt : PgParam(std::to_string(limit)));
  // PostgreSQL rejects a negative offset, so it is raised to zero.
  paged.push_back(std::to_string(std::max<int64_t>(offset, 0)));
  readers_.Read([&](PgConnection& reader) {
    // The work may run again on a new connection, so rows gathered by a broken first try are
    // dropped here.
    listing = GroupListing();
    // Counts all matching groups, not just those on the page.
    listing.groups =
        reader.Run("SELECT count(*) FROM (" + tally + ") t", params, "ListGroups").Number(0, 0);
    const PgResult page =
        reader.Run(tally + " ORDER BY newest DESC LIMIT $" + std::to_string(paged.size() - 1) +
                       " OFFSET $" + std::to_string(paged.size()),
                   paged, "ListGroups");
    for (int i = 0; i < page.Rows(); ++i) {
      GroupSummary group;
      // A group that can't be read any more is skipped, so a page can hold fewer rows than the
      // tally returned.
      if (!ReadGroup(reader, page.Number(i, 0), group)) continue;
      group.matching = page.Number(i, 1);
      listing.rows.push_back(std::move(group));
    }
  });
  for (GroupSummary& group : listing.rows) AddSample(group);
  return listing;
}

bool PostgresReportStore::FindGroup(int64_t id, GroupSummary& group) {
  const bool found = readers_.Read([&](PgConnection& reader) {
    group = GroupSummary();  // nothing kept from a try the server cut short
    return ReadGroup(reader, id, group);
  });
  if (!found) return false;
  AddSample(group);
  return true;
}

// Newest first. The column order is a contract with ReadReports, which reads by index. An unknown
// id gives an empty list.
std::vector<StoredReport> PostgresReportStore::GroupReports(int64_t id, int64_t offset,
                                                            int64_t limit) {
  return readers_.Read([&](PgConnection& reader) {
    return ReadReports(reader.Run(
        "SELECT sequence, received_at, guid, last_name, first_name, email, report, code_page"
        " FROM reports WHERE group_id = $1 ORDER BY sequence DESC LIMIT $2 OFFSET $3",
        {std::to_string(id), limit < 0 ? std::nullopt : PgParam(std::to_string(limit)),
         std::to_string(std::max<int64_t>(offset, 0))},
        "GroupReports"));
  });
}

// Ordered by event id, not by the time text, so events stamped in the same millisecond keep a
// fixed order. An unknown group looks the same as one without events.
std::vector<GroupEvent> PostgresReportStore::GroupHistory(int64_t id) {
  const PgResult rows = readers_.Read([&](PgConnection& reader) {
    return reader.Run(
        "SELECT at, author, kind, value FROM group_events WHERE group_id = $1 ORDER BY id",
        {std::to_string(id)}, "GroupHistory");
  });
  std::vector<GroupEvent> events;
  for (int i = 0; i < rows.Rows(); ++i) {
    events.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3)});
  }
  return events;
}

// Returns an empty string on success, including when nothing needed changing, and otherwise the
// reason for refusal. The change is checked before the storing connection is taken, and the value
// written is the one CheckTriage hands back.
std::string PostgresReportStore::ApplyTriage(int64_t group, const std::string& user,
                                             const TriageChange& change,
                                             const std::vector<std::string>& users) {
  std::string value;
  const std::string refused = CheckTriage(change, users, value);
  if (!refused.empty()) return refused;
  const std::string number = std::to_string(group);
  // Not repeatable: a comment whose COMMIT was lost unseen would be written twice.
  return Writing(false, [&](PgConnection& writer) {
    return writer.InTransaction("ApplyTriage", [&]() -> std::string {
      // FOR UPDATE: two people changing one group through two libraries take turns.
      const PgResult current = writer.Run(
          "SELECT assignee FROM report_groups WHERE id = $1 FOR UPDATE", {number}, "ApplyTriage");
      if (current.Rows() == 0) return "no group " + number;
      // Runs in the same transaction as the group's update, so the history and the group's row
      // can't disagree.
      const auto add_event = [&](const char* kind) {
        writer.Run(std::string("INSERT INTO group_events (group_id, at, author, kind, value)"
                               " VALUES ($1, ") +
                       kNow + ", $2, $3, $4)",
                   {number, user, std::string(kind), value}, "ApplyTriage");
      };
      // A comment leaves the group's row as it is, but has still passed the existence check above.
      if (change.action == "comment") {
        add_event("comment");
        return "";
      }
      const bool is_state = change.action == "state";
      // Reassigning to the current assignee adds no event. The row lock keeps the assignee read
      // above current until the commit.
      if (!is_state && current.Text(0, 0) == value) return "";  // nothing to record
      // Setting a state, even the same one, acknowledges a regression.
      writer.Run(is_state ? "UPDATE report_groups SET state = $1, regression = 0 WHERE id = $2"
                          : "UPDATE report_groups SET assignee = $1 WHERE id = $2",
                 {value, number}, "ApplyTriage");
      add_event(is_state ? "state" : "assignee");
      return "";
    });
  });
}

}  // namespace reportlib
