// The SQLite store (ReportStore.h): one database file, one row per record
// GUID.
//
// Every store is committed with synchronous=FULL before Store() returns, so a
// report that was acknowledged survives the process being killed. The
// gateways' verifications and stores (and the indexing of older reports) go
// through one connection behind a mutex; every search (pages, listings,
// charts, exports) reads through connections of its own (ReadConnections.h),
// so a search never makes a store wait, and is bounded in time
// (SearchTimedOut). Failures of SQLite throw Exception naming the operation.
//
// Beside each report, written in the same transaction: its fields
// (ReportFields.h) in an indexed table, so that finding the reports of one
// map among a million is an index look-up; its decoded text in a trigram
// full-text index, so that text anywhere is found without reading every
// report; and its playtester in a small table of the playtesters. The
// library_state table records the version of these indexes: when the rules
// that fill them change (or a file predates them) they are rebuilt from the
// received bytes, in the background with its progress logged, the store
// answering meanwhile (IndexProgress says how far it is). Each report also
// gets its group as it is stored (GroupTables.h); reports stored before
// groups existed are grouped the same way in the background, oldest first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/PlayHere.h"
#include "store/ReportGroups.h"
#include "store/ReportStore.h"
#include "store/sqlite/ReadConnections.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reportlib {

class GroupWriter;
class IndexWriter;

// The numbers of the reports that pass `filter` as a subquery, whose
// parameters ?1, ?2, ... are `texts` in order: a search of its own (the
// map's places, MapSearch.cpp) reads the same set as every other.
std::string PassingSequences(const ReportFilter& filter, std::vector<std::string>& texts);

// An erasure's scope as a condition on `reports` (no alias) with "?1" as its
// one parameter, bound with the scope's number or text (Erasure.cpp).
std::string ScopeCondition(const EraseScope& scope);

class SqliteReportStore : public ReportStore {
 public:
  // Opens the database file, creating it and its tables when missing.
  // `code_page` is the one of reports whose gateway named none, and of
  // reports stored before the code page was kept.
  // `groups`: how reports are grouped (ReportGroups.h); reports stored before
  // groups existed are grouped in the background, in the order they came.
  explicit SqliteReportStore(const std::string& path, int code_page = kDefaultCodePage,
                             GroupRules groups = GroupRules());
  ~SqliteReportStore() override;

  using ReportStore::Count;
  using ReportStore::Range;

  StoreOutcome Store(const StoreQuery& report, int code_page = 0) override;
  bool Contains(const std::string& guid) override;
  IndexProgress Progress() override;
  IndexProgress GroupingProgress() override;
  void WaitForIndex() override;
  int64_t Count(const ReportFilter& filter) override;
  std::vector<StoredReport> Range(const ReportFilter& filter, int64_t offset, int64_t limit,
                                  Order order) override;
  std::vector<StoredReport> After(const ReportFilter& filter, int64_t after_sequence, int64_t limit,
                                  int64_t through = -1) override;
  bool Find(int64_t sequence, StoredReport& report) override;
  int64_t Beside(const ReportFilter& filter, int64_t sequence, bool later) override;
  int64_t LastSequence() override;
  std::vector<Tally> CountPerDay(const ReportFilter& filter) override;
  std::vector<Tally> CountPerValue(const ReportFilter& filter, const std::string& name,
                                   int64_t limit, int64_t* others = nullptr) override;
  Overview Look(const ReportFilter& filter, const std::string& chart_field, int64_t chart_values,
                int64_t offset, int64_t limit, Order order) override;
  std::vector<std::string> KnownFields(int64_t limit) override;
  std::vector<std::string> FieldNames(const ReportFilter& filter, int64_t through = -1,
                                      int64_t limit = -1, bool* more = nullptr) override;
  std::vector<ReportPlace> Places(const ReportFilter& filter, const std::string& map) override;
  GroupListing ListGroups(const ReportFilter& filter, const std::string& state, int64_t offset,
                          int64_t limit) override;
  bool FindGroup(int64_t id, GroupSummary& group) override;
  std::vector<StoredReport> GroupReports(int64_t id, int64_t offset, int64_t limit) override;
  std::vector<GroupEvent> GroupHistory(int64_t id) override;
  std::string ApplyTriage(int64_t group, const std::string& user, const TriageChange& change,
                          const std::vector<std::string>& users) override;
  int64_t CountIn(const EraseScope& scope) override;
  std::vector<StoredReport> ReportsIn(const EraseScope& scope, int64_t after_sequence,
                                      int64_t limit) override;
  int64_t Erase(const EraseScope& scope) override;
  void SetSearchLimit(std::chrono::milliseconds limit) override { readers_.SetLimit(limit); }
  // A page reads a text's set in parts side by side, one a core, when its
  // days span this many report numbers a part (kNumbersAPart; a test makes
  // it small).
  void SetNumbersAPart(int64_t numbers) { numbers_a_part_ = numbers < 1 ? 1 : numbers; }
  static constexpr int64_t kNumbersAPart = 100000;

  // The sequences of one group's reports, oldest first.
  std::vector<int64_t> GroupSequences(int64_t group);
  // The reports that pass `filter`, as "SELECT d.sequence FROM report_days d
  // WHERE ...", its texts to bind to ?1, ?2, ... in order.
  static std::string MatchingSequences(const ReportFilter& filter, std::vector<std::string>& texts);
  // A reading connection, bounded in time like every search's.
  ReadConnections::Lease Reader() { return readers_.Take(); }
  // Runs `change` on the storing connection in a transaction of its own
  // (committed when it returns, rolled back when it throws).
  void Change(const std::function<void(sqlite3*)>& change);

 private:
  void Execute(const char* sql);
  void CreateTables();
  // Starts over when the indexes were built by other rules; returns the
  // older reports left to index.
  int64_t PrepareIndexes();
  // Indexes the next older reports, at most `batch`; false when none is left.
  bool IndexOlderBatch(int64_t batch);
  void IndexInBackground();
  // Groups the next ungrouped reports, at most `batch`; false when none is left.
  bool GroupOlderBatch(int64_t batch);
  void GroupInBackground();
  StoreOutcome StoreLocked(const StoreQuery& report, int code_page);
  int64_t TesterOf(const StoreQuery& received, const StoreQuery& text, int code_page);
  void IndexReport(int64_t sequence, int64_t tester, const StoreQuery& text,
                   const std::string& day);
  int64_t StateValue(const char* name, int64_t fallback);
  void SetStateValue(const char* name, int64_t value);
  void LookOn(sqlite3* db, const ReportFilter& filter, const std::string& chart_field,
              int64_t chart_values, int64_t offset, int64_t limit, Order order, Overview& overview);
  // The set kept for `key` at `version`, its overview in `overview`; null when none is.
  std::shared_ptr<const std::vector<int64_t>> KeptSet(const std::string& key,
                                                      const std::string& version,
                                                      Overview& overview);
  void KeepSet(const std::string& key, const std::string& version,
               std::shared_ptr<const std::vector<int64_t>> numbers, const Overview& overview);
  std::vector<StoredReport> ReadReports(sqlite3* db, sqlite3_stmt* statement,
                                        const char* operation);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  const int code_page_;
  const LaunchFields places_;
  ReadConnections readers_;
  std::atomic<int64_t> numbers_a_part_{kNumbersAPart};
  // The older reports being indexed.
  std::atomic<int64_t> index_total_{0};
  std::atomic<int64_t> index_done_{0};
  std::atomic<bool> stopping_{false};
  std::condition_variable index_finished_;
  std::thread indexer_;
  std::unique_ptr<IndexWriter> index_;  // made at the first report indexed
  // The last few sets read whole (a text, a playtester, several fields),
  // each with the state of the day counts it was read at. Reports are only
  // ever stored or deleted, and either changes the day counts: paging
  // through a broad set, or coming back to it, reads it once while no
  // report comes or goes.
  struct ReadSet {
    std::string key;      // the filter and the chart
    std::string version;  // the day counts it was read at
    std::shared_ptr<const std::vector<int64_t>> numbers;
    Overview overview;  // but its rows
  };
  static constexpr size_t kReadSetsKept = 4;
  std::mutex read_sets_mutex_;
  std::vector<ReadSet> read_sets_;  // the most recent last
  const GroupRules group_rules_;
  std::unique_ptr<GroupWriter> grouper_;
  // Reports stored before groups are being grouped; a report stored
  // meanwhile waits for its turn too, so groups form in the order reports came.
  std::atomic<bool> ungrouped_left_{false};
  std::atomic<int64_t> group_total_{0};
  std::atomic<int64_t> group_done_{0};
};

}  // namespace reportlib
