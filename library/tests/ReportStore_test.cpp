#include "ReportStore.h"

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
  ReportStore store(path_);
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
    ReportStore store(path_);
    store.Store({"{G}", "O'Neil", "Ann & Bo", "a@b", raw});
  }
  ReportStore reopened(path_);
  const std::vector<StoredReport> all = reopened.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].fields.last_name, "O'Neil");
  EXPECT_EQ(all[0].fields.first_name, "Ann & Bo");
  EXPECT_EQ(all[0].fields.report, raw);
  EXPECT_EQ(all[0].received_at.size(), 23u);  // "YYYY-MM-DD HH:MM:SS.SSS"
}

TEST_F(ReportStoreTest, UnopenableFileThrows) {
  EXPECT_THROW(ReportStore(dir_.File("missing/dir/library.db")), Exception);
}

}  // namespace
}  // namespace reportlib
