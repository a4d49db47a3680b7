// The library's stored reports: one SQLite file, one row per record GUID.
//
// Every store is committed with synchronous=FULL before Store() returns, so a
// report that was acknowledged survives the process being killed. Thread-safe:
// the gateways' verifications and stores (and the indexing of older reports)
// go through one connection behind a mutex; every search (pages, listings,
// charts, exports) reads through connections of its own (ReadConnections.h),
// so a search never makes a store wait, and is bounded in time
// (SearchTimedOut). Failures of SQLite throw Exception naming the operation.
//
// Each report keeps the bytes it arrived with and the code page its gateway
// sent them in (CodePage.h); everything people read or search is decoded
// with it. Beside each report, written in the same transaction: its fields
// (ReportFields.h) in an indexed table, so that finding the reports of one
// map among a million is an index look-up; its decoded text in a trigram
// full-text index, so that text anywhere is found without reading every
// report; and its playtester in a small table of the playtesters. The
// library_state table records the version of these indexes: when the rules
// that fill them change (or a file predates them) they are rebuilt from the
// received bytes, in the background with its progress logged, the store
// answering meanwhile (IndexProgress says how far it is). Each report also
// gets its group as it is stored (ReportGroups.h); reports stored before
// groups existed are grouped the same way in the background, oldest first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "text/CodePage.h"
#include "store/Erasure.h"
#include "store/PlayHere.h"
#include "text/QueryParsing.h"
#include "store/sqlite/ReadConnections.h"
#include "store/ReportFilter.h"
#include "store/ReportGroups.h"
#include "core/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reportlib {

class IndexWriter;

// A search that ran past the store's time limit and was stopped.
class SearchTimedOut : public Exception {
 public:
  using Exception::Exception;
};

struct StoredReport {
  int64_t sequence = 0;     // arrival order, 1 for the first report ever stored
  std::string received_at;  // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
  StoreQuery fields;        // as received, byte for byte
  int code_page = kDefaultCodePage;  // the code page the gateway sent them in
};

// The report's fields as people read them: decoded to UTF-8 with its code page.
inline StoreQuery TextOf(const StoredReport& report) {
  return DecodedQuery(report.fields, report.code_page);
}

struct IndexProgress {
  bool complete = true;
  int64_t done = 0;   // older reports indexed so far
  int64_t total = 0;  // older reports to index
};

enum class StoreOutcome { kStored, kAlreadyStored };

// The numbers of the reports that pass `filter` as a subquery, whose
// parameters ?1, ?2, ... are `texts` in order: a search of its own (the
// map's places, MapSearch.cpp) reads the same set as every other.
std::string PassingSequences(const ReportFilter& filter, std::vector<std::string>& texts);

// A report's place in the game, from its launch fields (PlayHere.h).
struct ReportPlace {
  int64_t sequence = 0;
  double x = 0, y = 0, z = 0;
  bool has_z = false;
};

class ReportStore {
 public:
  // How long one search may read before it is stopped.
  static constexpr std::chrono::milliseconds kDefaultSearchLimit{15000};

  // Opens the database file, creating it and its tables when missing.
  // `code_page` is the one of reports whose gateway named none, and of
  // reports stored before the code page was kept.
  // `groups`: how reports are grouped (ReportGroups.h); reports stored before
  // groups existed are grouped in the background, in the order they came.
  explicit ReportStore(const std::string& path, int code_page = kDefaultCodePage,
                       GroupRules groups = GroupRules());
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // Stores the report unless its GUID is already stored; durable on return.
  // `code_page` is the one its gateway named; 0: the store's own.
  StoreOutcome Store(const StoreQuery& report, int code_page = 0);
  // How far the rebuilding of the indexes is; complete when none runs.
  IndexProgress Progress();
  // How far the grouping of reports stored before groups is.
  IndexProgress GroupingProgress();
  // Waits until the indexes are complete and every report has its group.
  void WaitForIndex();
  bool Contains(const std::string& guid);
  enum class Order { kOldestFirst, kNewestFirst };

  // Every stored report, oldest first.
  std::vector<StoredReport> All();
  // At most `limit` reports (negative: no limit) after skipping `offset` in that order.
  std::vector<StoredReport> Range(int64_t offset, int64_t limit, Order order);
  int64_t Count();

  // The same, for the reports that pass `filter` (ReportFilter.h).
  int64_t Count(const ReportFilter& filter);
  std::vector<StoredReport> Range(const ReportFilter& filter, int64_t offset, int64_t limit,
                                  Order order);
  // At most `limit` reports that pass, oldest first, after the one numbered
  // `after_sequence` and up to the one numbered `through` (negative: no
  // end): an export reads its set batch by batch this way, so no connection
  // is held for a whole export.
  std::vector<StoredReport> After(const ReportFilter& filter, int64_t after_sequence, int64_t limit,
                                  int64_t through = -1);
  // The report numbered `sequence`; false when there is none.
  bool Find(int64_t sequence, StoredReport& report);

  struct Tally {
    std::string key;
    int64_t count = 0;
  };
  // Reports that pass, per day received ("YYYY-MM-DD", UTC), oldest day first.
  std::vector<Tally> CountPerDay(const ReportFilter& filter);
  // Reports that pass, per value of the field `name`, the most frequent
  // `limit` values first (a report counts once per value); `others`, when
  // given, receives the sum of the counts of the values after them.
  std::vector<Tally> CountPerValue(const ReportFilter& filter, const std::string& name,
                                   int64_t limit, int64_t* others = nullptr);
  // What the report page shows of the reports that pass: their number, one
  // page of them, their days and the chart of the field `chart_field`.
  // Counts and the day chart are exact; the value chart of a set too broad
  // to look at every report in time is counted in its newest kChartReports,
  // and says so (`chart_reports`).
  struct Overview {
    int64_t matching = 0;
    std::vector<StoredReport> rows;  // at most `limit` after skipping `offset`
    std::vector<Tally> per_day;
    std::vector<Tally> per_value;  // the most frequent `chart_values` first
    int64_t other_values = 0;
    int64_t chart_reports = 0;  // the reports the value chart counted
  };
  static constexpr int64_t kChartReports = 10000;
  Overview Look(const ReportFilter& filter, const std::string& chart_field,
                int64_t chart_values, int64_t offset, int64_t limit, Order order);
  // The number of the next report that passes after `sequence` (later) or
  // before it; 0 when there is none.
  int64_t Beside(const ReportFilter& filter, int64_t sequence, bool later);
  // The names of the fields the reports hold, sorted, `limit` at most.
  std::vector<std::string> KnownFields(int64_t limit);
  // The number of the newest report stored; 0 for none.
  int64_t LastSequence();
  // The field names that the reports that pass, up to the one numbered
  // `through` (negative: all), hold: the `limit` held by the most reports
  // (negative: all), sorted by name. `more` tells whether others were left out.
  std::vector<std::string> FieldNames(const ReportFilter& filter, int64_t through = -1,
                                      int64_t limit = -1, bool* more = nullptr);

  // The places of the reports on the map `map` that pass `filter`, oldest
  // first: the reports whose place fields name that map and hold plain
  // numbers for x and y (z may be missing).
  std::vector<ReportPlace> Places(const ReportFilter& filter, const std::string& map);

  // Erasing (Erasure.h). The reports of `scope`, counted now.
  int64_t CountIn(const EraseScope& scope);
  // At most `limit` of them after the one numbered `after_sequence`, oldest first.
  std::vector<StoredReport> ReportsIn(const EraseScope& scope, int64_t after_sequence,
                                      int64_t limit);
  // Erases them in one transaction, with every row derived from them;
  // returns how many reports went.
  int64_t Erase(const EraseScope& scope);
  // The sequences of one group's reports, oldest first (an erasure of a
  // group deletes these, or uses kReportsOfGroup in its own statement).
  std::vector<int64_t> GroupSequences(int64_t group);
  // The reports that pass `filter`, as "SELECT d.sequence FROM report_days d
  // WHERE ...", its texts to bind to ?1, ?2, ... in order.
  static std::string MatchingSequences(const ReportFilter& filter, std::vector<std::string>& texts);
  // A reading connection, bounded in time like every search's.
  ReadConnections::Lease Reader() { return readers_.Take(); }
  // Runs `change` on the storing connection in a transaction of its own
  // (committed when it returns, rolled back when it throws).
  void Change(const std::function<void(sqlite3*)>& change);
  const GroupRules& group_rules() const { return group_rules_; }

  // How long one search may read (kDefaultSearchLimit unless set).
  void SetSearchLimit(std::chrono::milliseconds limit) { readers_.SetLimit(limit); }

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
              int64_t chart_values, int64_t offset, int64_t limit, Order order,
              Overview& overview);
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
