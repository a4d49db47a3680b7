// What only a shared database asks of the PostgreSQL store: several stores
// (standing for several libraries) on one database, a GUID raced by two of
// them, the schema's version, and what the store refuses. What every store
// does alike is in the store conformance suite.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "PostgresServer.h"
#include "core/Exception.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/PostgresReportStore.h"
#include "store/postgres/PostgresSchema.h"

namespace reportlib {
namespace {

using testing::PostgresServer;

PostgresServer& Server() { return testing::SharedPostgresServer(); }

StoreQuery PgReport(const std::string& guid, const std::string& text = "vMap=c1a0&vX=1&vY=2") {
  return StoreQuery{guid, "Doe", "Jane", "jane@example.com", text};
}

std::string PgGuid(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-%012d}", n, n);
  return text;
}

TEST(PostgresStore, StoresOnceVerifiesAndNumbersInArrivalOrder) {
  PostgresReportStore store(Server().FreshDatabase());
  EXPECT_FALSE(store.Contains(PgGuid(1)));
  EXPECT_EQ(store.Store(PgReport(PgGuid(1))), StoreOutcome::kStored);
  EXPECT_EQ(store.Store(PgReport(PgGuid(1), "other")), StoreOutcome::kAlreadyStored);
  EXPECT_EQ(store.Store(PgReport(PgGuid(2))), StoreOutcome::kStored);
  EXPECT_TRUE(store.Contains(PgGuid(1)));
  const std::vector<StoredReport> all = store.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].sequence, 1);
  EXPECT_EQ(all[0].fields.report, "vMap=c1a0&vX=1&vY=2");  // the first one kept
  EXPECT_EQ(all[1].sequence, 2);
  EXPECT_EQ(all[0].received_at.size(), 23u) << all[0].received_at;
}

TEST(PostgresStore, TwoStoresOnOneDatabaseStoreARacedGuidOnce) {
  const std::string uri = Server().FreshDatabase();
  PostgresReportStore first(uri);
  PostgresReportStore second(uri);
  constexpr int kGuids = 200;
  std::atomic<int> stored{0};
  std::atomic<int> repeats{0};
  auto race = [&](PostgresReportStore& store) {
    for (int i = 0; i < kGuids; ++i) {
      (store.Store(PgReport(PgGuid(i))) == StoreOutcome::kStored ? stored : repeats)++;
    }
  };
  std::thread a([&] { race(first); });
  std::thread b([&] { race(second); });
  a.join();
  b.join();
  EXPECT_EQ(stored.load(), kGuids);
  EXPECT_EQ(repeats.load(), kGuids);
  EXPECT_EQ(first.Count(), kGuids);
  EXPECT_EQ(second.Count(), kGuids);
  for (int i = 0; i < kGuids; ++i) EXPECT_TRUE(second.Contains(PgGuid(i)));
}

TEST(PostgresStore, TwoStoresPutReportsOfOneKeyAndPlaceInOneGroup) {
  const std::string uri = Server().FreshDatabase();
  PostgresReportStore first(uri);
  PostgresReportStore second(uri);
  constexpr int kReports = 40;
  auto store = [&](PostgresReportStore& into, int from) {
    for (int i = from; i < kReports; i += 2) {
      into.Store(PgReport(PgGuid(i), "vType=crash&vMap=c1a0&vX=" + std::to_string(i) + "&vY=0"));
    }
  };
  std::thread a([&] { store(first, 0); });
  std::thread b([&] { store(second, 1); });
  a.join();
  b.join();
  const GroupListing groups = first.ListGroups(ReportFilter(), "", 0, 10);
  ASSERT_EQ(groups.groups, 1);
  EXPECT_EQ(groups.rows[0].count, kReports);
  EXPECT_EQ(groups.rows[0].sample.sequence, kReports);
}

TEST(PostgresStore, ReopenedStoreKeepsItsReportsAndRecordsTheSchemaVersion) {
  const std::string uri = Server().FreshDatabase();
  { PostgresReportStore(uri).Store(PgReport(PgGuid(7))); }
  PostgresReportStore reopened(uri);
  EXPECT_TRUE(reopened.Contains(PgGuid(7)));
  EXPECT_EQ(reopened.Store(PgReport(PgGuid(8))), StoreOutcome::kStored);
  EXPECT_EQ(reopened.LastSequence(), 2);
  PgConnection connection(uri);
  const PgResult version = connection.Run(
      "SELECT value FROM library_state WHERE name = 'schema_version'", {}, "test");
  ASSERT_EQ(version.Rows(), 1);
  EXPECT_EQ(version.Number(0, 0), kPostgresSchemaVersion);
}

TEST(PostgresStore, AnUpgradedDatabaseCountsItsDaysFromTheReportsItHolds) {
  const std::string uri = Server().FreshDatabase();
  {
    PostgresReportStore store(uri);
    for (int i = 1; i <= 3; ++i) store.Store(PgReport(PgGuid(i)));
  }
  // The database as the previous version left it: no day counts.
  PgConnection previous(uri);
  for (const char* undo :
       {"DROP TABLE day_counts", "DROP TRIGGER reports_count_added ON reports",
        "DROP TRIGGER reports_count_erased ON reports", "DROP FUNCTION count_added_days()",
        "DROP FUNCTION count_erased_days()", "DROP INDEX report_fields_by_name",
        "UPDATE library_state SET value = 2 WHERE name = 'schema_version'"}) {
    previous.Execute(undo, "test");
  }
  PostgresReportStore upgraded(uri);
  EXPECT_EQ(upgraded.Count(), 3);
  EXPECT_EQ(upgraded.Store(PgReport(PgGuid(4))), StoreOutcome::kStored);
  EXPECT_EQ(upgraded.Erase(EraseScope::Report(1)), 1);
  EXPECT_EQ(upgraded.Count(), 3);
  int64_t counted = 0;
  for (const ReportStore::Tally& day : upgraded.CountPerDay(ReportFilter())) {
    EXPECT_GT(day.count, 0) << day.key;
    counted += day.count;
  }
  EXPECT_EQ(counted, 3);
}

TEST(PostgresStore, RefusesADatabaseOfANewerLibrary) {
  const std::string uri = Server().FreshDatabase();
  { PostgresReportStore store(uri); }
  PgConnection(uri).Execute(
      "UPDATE library_state SET value = value + 1 WHERE name = 'schema_version'", "test");
  try {
    PostgresReportStore store(uri);
    FAIL() << "opened a newer database";
  } catch (const Exception& error) {
    EXPECT_NE(std::string(error.what()).find("run a newer library"), std::string::npos)
        << error.what();
  }
}

TEST(PostgresStore, RefusesAPasswordInTheUriAndNamesAnUnreachableServer) {
  const struct {
    std::string uri;
    std::string says;
  } cases[] = {
      {"postgresql://lead:secret@127.0.0.1:" + std::to_string(Server().port()) + "/x",
       "password file"},
      {"postgresql://127.0.0.1:" + std::to_string(Server().port()) + "/x?password=secret",
       "password file"},
      {"postgresql://postgres@127.0.0.1:1/x", "cannot connect to the database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    try {
      PostgresReportStore store(c.uri);
      ADD_FAILURE() << "opened";
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
  }
}

TEST(PostgresStore, KeepsFieldsWithTheCharactersOfItsArraysAndPatterns) {
  PostgresReportStore store(Server().FreshDatabase());
  // Quotes, backslashes, braces and commas (array syntax), and % _ \ (LIKE syntax).
  store.Store(PgReport(PgGuid(1), "vNote=a\"b\\c{d},e&vPct=100%25_x&empty=&vNote=NULL"));
  const struct {
    const char* name;
    FieldCondition::Match match;
    const char* value;
    int64_t count;
  } cases[] = {
      {"vNote", FieldCondition::Match::kIs, "a\"b\\c{d},e", 1},
      {"vNote", FieldCondition::Match::kIs, "NULL", 1},
      {"vNote", FieldCondition::Match::kHas, "C{D}", 1},
      {"vPct", FieldCondition::Match::kIs, "100%_x", 1},
      {"vPct", FieldCondition::Match::kHas, "0%_", 1},
      {"vPct", FieldCondition::Match::kHas, "1_0", 0},
      {"vPct", FieldCondition::Match::kHas, "%x", 0},
      {"empty", FieldCondition::Match::kIs, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    ReportFilter filter;
    filter.fields.push_back({c.name, c.match, c.value});
    EXPECT_EQ(store.Count(filter), c.count);
  }
  ReportFilter text;
  text.text = "\\C{";
  EXPECT_EQ(store.Count(text), 1);
  EXPECT_EQ(store.KnownFields(10), (std::vector<std::string>{"empty", "vNote", "vPct"}));
}

TEST(PostgresStore, ErasesAReportWithItsFieldsAndPlace) {
  PostgresReportStore store(Server().FreshDatabase());
  store.Store(PgReport(PgGuid(1)));
  store.Store(PgReport(PgGuid(2), "vMap=c2a1&vX=5&vY=6"));
  EXPECT_EQ(store.Places(ReportFilter(), "c1a0").size(), 1u);
  EXPECT_EQ(store.Erase(EraseScope::Report(1)), 1);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.Places(ReportFilter(), "c1a0").empty());
  ReportFilter map;
  map.fields.push_back({"vMap", FieldCondition::Match::kIs, "c1a0"});
  EXPECT_EQ(store.Count(map), 0);
  EXPECT_EQ(store.Erase(EraseScope::Email("JANE@example.COM")), 1);
  EXPECT_EQ(store.Count(), 0);
}

}  // namespace
}  // namespace reportlib
