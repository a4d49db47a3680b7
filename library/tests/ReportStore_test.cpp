/*
 * Checks SqliteReportStore directly on a real database file: one report per GUID in arrival order,
 * raw bytes kept across a reopen, paging in both orders, and an exception when the file cannot be
 * opened. The fixture gives each test its own temporary folder, so no test sees another's rows.
 * Each storing test builds its reports, stores them and compares what the store reads back.
 */
#include "store/sqlite/SqliteReportStore.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

StoreQuery Report(const std::string& guid, const std::string& report) {
  return {guid, "Doe", "Jane", "jane@example.org", report};
}

class ReportStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  const std::string path_ = dir_.File("library.db");
};

TEST_F(ReportStoreTest, StoresEachGuidOnceAndKeepsArrivalOrder) {
  SqliteReportStore store(path_);
  // b is stored before a, so arrival order is the reverse of GUID order; a store that sorted by
  // GUID would fail below.
  const std::string a = "{AAAAAAAA-0000-0000-0000-000000000001}";
  const std::string b = "{AAAAAAAA-0000-0000-0000-000000000002}";
  EXPECT_FALSE(store.Contains(b));
  EXPECT_EQ(store.Store(Report(b, "first")), StoreOutcome::kStored);
  EXPECT_EQ(store.Store(Report(a, "second")), StoreOutcome::kStored);
  EXPECT_EQ(store.Store(Report(b, "changed")), StoreOutcome::kAlreadyStored);
  EXPECT_TRUE(store.Contains(b));

  const std::vector<StoredReport> all = store.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].fields.guid, b);
  EXPECT_EQ(all[0].fields.report, "first");
  EXPECT_EQ(all[1].fields.guid, a);
  EXPECT_LT(all[0].sequence, all[1].sequence);
  EXPECT_EQ(store.Count(), 2);
}

TEST_F(ReportStoreTest, KeepsEveryByteAndSurvivesReopening) {
  const std::string raw = std::string("a=%zz&b=\xe9\x01<tag>&") + std::string(20000, 'x');
  {
    // The inner scope destroys this store before the file is opened again, so the rows below can
    // only come from the file.
    SqliteReportStore store(path_);
    store.Store({"{G}", "O'Neil", "Ann & Bo", "a@b", raw});
  }
  SqliteReportStore reopened(path_);
  const std::vector<StoredReport> all = reopened.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].fields.last_name, "O'Neil");
  EXPECT_EQ(all[0].fields.first_name, "Ann & Bo");
  EXPECT_EQ(all[0].fields.report, raw);
  EXPECT_EQ(all[0].received_at.size(), 23u);  // "YYYY-MM-DD HH:MM:SS.SSS"
}

TEST_F(ReportStoreTest, RangesPageInEitherOrder) {
  SqliteReportStore store(path_);
  for (int i = 1; i <= 5; ++i) store.Store(Report("{G" + std::to_string(i) + "}", "r"));
  using Order = ReportStore::Order;
  // A limit of -1 means no limit: offset 1 of five then gives {G2} to {G5}. Offset 5 is just past
  // the end and gives no rows, not an error.
  struct Case {
    int64_t offset, limit;
    Order order;
    std::vector<std::string> guids;
  } cases[] = {
      {0, 2, Order::kOldestFirst, {"{G1}", "{G2}"}},
      {2, 2, Order::kOldestFirst, {"{G3}", "{G4}"}},
      {4, 2, Order::kOldestFirst, {"{G5}"}},
      {5, 2, Order::kOldestFirst, {}},
      {0, 2, Order::kNewestFirst, {"{G5}", "{G4}"}},
      {3, 9, Order::kNewestFirst, {"{G2}", "{G1}"}},
      {1, -1, Order::kOldestFirst, {"{G2}", "{G3}", "{G4}", "{G5}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.limit));
    std::vector<std::string> guids;
    for (const StoredReport& row : store.Range(c.offset, c.limit, c.order)) {
      guids.push_back(row.fields.guid);
    }
    EXPECT_EQ(guids, c.guids);
  }
}

TEST_F(ReportStoreTest, UnopenableFileThrows) {
  // Nothing creates missing/dir, so SQLite has no folder to put the file in.
  EXPECT_THROW(SqliteReportStore(dir_.File("missing/dir/library.db")), Exception);
}

}  // namespace
}  // namespace reportlib
