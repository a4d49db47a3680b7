// Groups as the store makes them, in a real SQLite file: which reports join
// which group (fields, radius, nearest group, missing fields, a report exactly
// at the radius), the counts, times and playtesters kept beside each group as
// reports arrive and as they are deleted with plain SQL, and the grouping of
// reports stored before groups existed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/sqlite/SqliteReportStore.h"
#include "store/GroupQueries.h"
#include "store/ReportStore.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

StoreQuery Report(int number, const std::string& report, const std::string& email = "j@x") {
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08d-0000-0000-0000-000000000000}", number);
  return StoreQuery{guid, "Doe", "Jane", email, report};
}

// Runs SQL on the file through a connection of its own, as an erasure or a
// maintenance script would.
void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// The group of each report, by its sequence, read from the file.
std::vector<int64_t> GroupsOfReports(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT COALESCE(group_id, 0) FROM reports ORDER BY sequence", -1,
                     &statement, nullptr);
  std::vector<int64_t> groups;
  while (sqlite3_step(statement) == SQLITE_ROW) groups.push_back(sqlite3_column_int64(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return groups;
}

struct GroupingCase {
  const char* name;
  std::vector<std::string> fields;
  double radius;
  std::vector<std::string> reports;  // stored in this order
  // Reports with the same letter share a group; different letters differ.
  std::string expected;
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {
 protected:
  testing::TempDir dir_;
};

TEST_P(GroupingTest, ReportsJoinTheGroupTheRulesName) {
  const GroupingCase& test = GetParam();
  const std::string path = dir_.File("library.db");
  {
    GroupRules rules;
    rules.fields = test.fields;
    rules.radius = test.radius;
    SqliteReportStore store(path, kDefaultCodePage, rules);
    for (size_t i = 0; i < test.reports.size(); ++i) {
      ASSERT_EQ(store.Store(Report(static_cast<int>(i) + 1, test.reports[i])), StoreOutcome::kStored);
    }
  }
  const std::vector<int64_t> groups = GroupsOfReports(path);
  ASSERT_EQ(groups.size(), test.expected.size());
  std::map<char, int64_t> group_of_letter;
  std::map<int64_t, char> letter_of_group;
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_NE(groups[i], 0) << "report " << i + 1 << " has no group";
    const char letter = test.expected[i];
    const auto known = group_of_letter.emplace(letter, groups[i]);
    EXPECT_EQ(known.first->second, groups[i]) << "report " << i + 1 << " should join " << letter;
    const auto seen = letter_of_group.emplace(groups[i], letter);
    EXPECT_EQ(seen.first->second, letter) << "report " << i + 1 << " joined group of "
                                          << seen.first->second;
  }
}

const std::vector<std::string> kTypeAndMap = {"vType", "vMap"};

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupingTest,
    ::testing::Values(
        GroupingCase{"SameFieldsSamePlace", kTypeAndMap, 256,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0&vZ=0",
                      "vType=crash&vMap=c1a0&vX=10&vY=-20&vZ=5"},
                     "AA"},
        GroupingCase{"OtherFieldValues", kTypeAndMap, 256,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0", "vType=stuck&vMap=c1a0&vX=0&vY=0",
                      "vType=crash&vMap=c2a0&vX=0&vY=0"},
                     "ABC"},
        GroupingCase{"ExactlyAtTheRadiusJoinsJustBeyondDoesNot", kTypeAndMap, 256,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0&vZ=0",
                      "vType=crash&vMap=c1a0&vX=256&vY=0&vZ=0",
                      "vType=crash&vMap=c1a0&vX=0&vY=256.5&vZ=0",
                      "vType=crash&vMap=c1a0&vX=0&vY=-256&vZ=0"},
                     "AABA"},
        GroupingCase{"ExactlyAtTheRadiusAskew", kTypeAndMap, 250,
                     {"vType=crash&vMap=c1a0&vX=10&vY=20&vZ=30",
                      "vType=crash&vMap=c1a0&vX=160&vY=220&vZ=30",
                      "vType=crash&vMap=c1a0&vX=10&vY=-230&vZ=30.5"},
                     "AAB"},
        GroupingCase{"HeightCounts", kTypeAndMap, 100,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0&vZ=0",
                      "vType=crash&vMap=c1a0&vX=0&vY=0&vZ=150"},
                     "AB"},
        GroupingCase{"MeasuredFromTheFirstReportNotTheLast", kTypeAndMap, 100,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0", "vType=crash&vMap=c1a0&vX=90&vY=0",
                      "vType=crash&vMap=c1a0&vX=180&vY=0"},
                     "AAB"},
        GroupingCase{"NearestGroupWins", kTypeAndMap, 100,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0", "vType=crash&vMap=c1a0&vX=150&vY=0",
                      "vType=crash&vMap=c1a0&vX=80&vY=0",   // 80 from A, 70 from B
                      "vType=crash&vMap=c1a0&vX=70&vY=0"},  // 70 from A, 80 from B
                     "ABBA"},
        GroupingCase{"EquallyNearJoinsTheOlderGroup", kTypeAndMap, 100,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0", "vType=crash&vMap=c1a0&vX=150&vY=0",
                      "vType=crash&vMap=c1a0&vX=75&vY=0"},
                     "ABA"},
        GroupingCase{"RadiusZeroIgnoresThePlace", kTypeAndMap, 0,
                     {"vType=crash&vMap=c1a0&vX=0&vY=0", "vType=crash&vMap=c1a0&vX=9000&vY=0",
                      "vType=crash&vMap=c1a0", "vType=stuck&vMap=c1a0&vX=0&vY=0"},
                     "AAAB"},
        GroupingCase{"MissingFieldCountsAsEmpty", kTypeAndMap, 256,
                     {"vMap=c1a0&vX=0&vY=0", "vType=&vMap=c1a0&vX=0&vY=0",
                      "vType=crash&vMap=c1a0&vX=0&vY=0", "vType=crash&vX=0&vY=0",
                      "vType=crash&vMap=&vX=0&vY=0"},
                     "AABCC"},
        GroupingCase{"ReportsWithoutAPlaceGroupApart", kTypeAndMap, 256,
                     {"vType=crash&vMap=c1a0", "vType=crash&vMap=c1a0&vX=0&vY=0",
                      "vType=crash&vMap=c1a0&vX=zero&vY=0", "vType=crash&vMap=c1a0&vY=0"},
                     "ABAA"},
        GroupingCase{"OtherGroupFields", std::vector<std::string>{"vBuild"}, 0,
                     {"vBuild=17&vType=crash", "vBuild=17&vType=stuck", "vBuild=18&vType=crash"},
                     "AAB"},
        GroupingCase{"FieldsAreComparedDecoded", kTypeAndMap, 0,
                     {"vType=door%20stuck&vMap=c1a0", "vType=door stuck&vMap=c1a0",
                      "vType=Door stuck&vMap=c1a0"},
                     "AAB"}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return std::string(info.param.name); });

class GroupTablesTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  const std::string path_ = dir_.File("library.db");
};

TEST_F(GroupTablesTest, CountsTimesAndPlaytestersFollowStoresAndDeletes) {
  auto store = std::make_unique<SqliteReportStore>(path_);
  // Group A: reports 1, 2, 4, 5 (two playtesters); group B: report 3.
  store->Store(Report(1, "vType=crash&vMap=c1a0&vX=0&vY=0", "a@x"));
  store->Store(Report(2, "vType=crash&vMap=c1a0&vX=1&vY=0", "b@x"));
  store->Store(Report(3, "vType=stuck&vMap=c1a0&vX=0&vY=0", "a@x"));
  store->Store(Report(4, "vType=crash&vMap=c1a0&vX=2&vY=0", "a@x"));
  store->Store(Report(5, "vType=crash&vMap=c1a0&vX=3&vY=0", "a@x"));
  const auto received = [&store](int64_t sequence) {
    StoredReport report;
    EXPECT_TRUE(store->Find(sequence, report));
    return report.received_at;
  };
  GroupListing all = store->ListGroups(ReportFilter(), "", 0, 50);
  ASSERT_EQ(all.groups, 2);
  ASSERT_EQ(all.rows.size(), 2u);
  const GroupSummary a = all.rows[0];  // newest activity first: A's report 5
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.first_at, received(1));
  EXPECT_EQ(a.last_at, received(5));
  EXPECT_EQ(a.testers, 2);
  EXPECT_EQ(a.sample.sequence, 5);
  EXPECT_EQ(all.rows[1].count, 1);
  EXPECT_EQ(store->GroupSequences(a.id), (std::vector<int64_t>{1, 2, 4, 5}));

  // The first, the last and the only report of playtester b go, in one
  // transaction of plain SQL.
  ExecSql(path_, "BEGIN; DELETE FROM reports WHERE sequence IN (1, 2, 5); COMMIT;");
  GroupSummary after;
  ASSERT_TRUE(store->FindGroup(a.id, after));
  EXPECT_EQ(after.count, 1);
  EXPECT_EQ(after.first_at, received(4));
  EXPECT_EQ(after.last_at, received(4));
  EXPECT_EQ(after.testers, 1);
  EXPECT_EQ(after.tester_emails, std::vector<std::string>{"a@x"});
  EXPECT_EQ(after.sample.sequence, 4);

  // A group that loses all its reports leaves the list; its place still
  // draws the next report of its kind.
  ExecSql(path_, "DELETE FROM reports WHERE group_id = " + std::to_string(a.id));
  all = store->ListGroups(ReportFilter(), "", 0, 50);
  ASSERT_EQ(all.groups, 1);
  EXPECT_NE(all.rows[0].id, a.id);
  ASSERT_TRUE(store->FindGroup(a.id, after));
  EXPECT_EQ(after.count, 0);
  EXPECT_EQ(after.testers, 0);
  EXPECT_EQ(after.first_at, "");
  store->Store(Report(6, "vType=crash&vMap=c1a0&vX=5&vY=0", "c@x"));
  ASSERT_TRUE(store->FindGroup(a.id, after));
  EXPECT_EQ(after.count, 1);
  EXPECT_EQ(after.first_at, after.last_at);
  EXPECT_EQ(after.testers, 1);
  EXPECT_EQ(store->ListGroups(ReportFilter(), "", 0, 50).groups, 2);
}

TEST_F(GroupTablesTest, StoresGoOnWhenAnotherConnectionWritesBetweenThem) {
  SqliteReportStore store(path_);
  // Each kind of look-up finds its group: no place, radius, a place.
  for (const std::string report :
       {"vType=crash&vMap=c1a0", "vType=crash&vMap=c1a0&vX=0&vY=0"}) {
    SCOPED_TRACE(report);
    for (int i = 0; i < 3; ++i) {
      static int number = 0;
      ASSERT_EQ(store.Store(Report(++number, report)), StoreOutcome::kStored);
      // An erasure or a maintenance script writes between two stores.
      ExecSql(path_, "DELETE FROM reports WHERE sequence = " + std::to_string(number));
    }
  }
  EXPECT_EQ(store.ListGroups(ReportFilter(), "", 0, 50).groups, 0);
}

TEST_F(GroupTablesTest, FilteredListCountsTheReportsThatPass) {
  SqliteReportStore store(path_);
  store.Store(Report(1, "vType=crash&vMap=c1a0&vX=0&vY=0&who=x"));
  store.Store(Report(2, "vType=crash&vMap=c1a0&vX=0&vY=0&who=y"));
  store.Store(Report(3, "vType=stuck&vMap=c1a0&vX=0&vY=0&who=x"));
  store.Store(Report(4, "vType=crash&vMap=c2a0&vX=0&vY=0&who=y"));
  ReportFilter filter;
  filter.fields.push_back({"who", FieldCondition::Match::kIs, "x"});
  const GroupListing listing = store.ListGroups(filter, "", 0, 50);
  ASSERT_EQ(listing.groups, 2);
  EXPECT_EQ(listing.rows[0].sample.sequence, 3);
  EXPECT_EQ(listing.rows[0].matching, 1);
  EXPECT_EQ(listing.rows[1].count, 2);
  EXPECT_EQ(listing.rows[1].matching, 1);
  // Paging cuts the same list.
  const GroupListing second = store.ListGroups(filter, "", 1, 1);
  EXPECT_EQ(second.groups, 2);
  ASSERT_EQ(second.rows.size(), 1u);
  EXPECT_EQ(second.rows[0].id, listing.rows[1].id);
}

TEST_F(GroupTablesTest, ReportsStoredBeforeGroupsAreGroupedInOrder) {
  // A file from before groups: no group column, no group tables. 7000
  // reports: more than are grouped before the store opens, so in the background.
  ExecSql(path_,
         "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
         " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
         " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL"
         " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7000)"
         " INSERT INTO reports (guid, last_name, first_name, email, report)"
         " SELECT printf('{%08d-0000-0000-0000-000000000000}', i), 'Doe', 'Jane',"
         " printf('p%d@x', i % 7), 'vType=crash&vMap=c' || (i % 2) || '&vX=' || (i * 10) ||"
         " '&vY=0' FROM n;");
  SqliteReportStore store(path_);
  // A report stored while the older ones are grouped waits its turn.
  store.Store(Report(9000001, "vType=crash&vMap=c1&vX=15&vY=0"));
  store.WaitForIndex();
  EXPECT_TRUE(store.GroupingProgress().complete);
  const std::vector<int64_t> groups = GroupsOfReports(path_);
  ASSERT_EQ(groups.size(), 7001u);
  for (size_t i = 0; i < groups.size(); ++i) ASSERT_NE(groups[i], 0) << "report " << i + 1;
  // In sequence order: report 1 (x 10) founds its group, report 3 (x 30)
  // joins it, and so does the late report (x 15): groups form from the oldest.
  EXPECT_EQ(groups[2], groups[0]);
  EXPECT_EQ(groups[7000], groups[0]);
  int64_t counted = 0;
  GroupListing listing = store.ListGroups(ReportFilter(), "", 0, 100000);
  for (const GroupSummary& group : listing.rows) counted += group.count;
  EXPECT_EQ(counted, 7001);
  // Grouped once: opened again, nothing is left to group.
  EXPECT_TRUE(store.GroupingProgress().complete);
}

}  // namespace
}  // namespace reportlib
