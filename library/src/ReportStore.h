// The library's stored reports: one SQLite file, one row per record GUID.
//
// Every store is committed with synchronous=FULL before Store() returns, so a
// report that was acknowledged survives the process being killed. Thread-safe:
// the gateways' verifications and stores go through one connection behind a
// mutex; every search (pages, listings, charts, exports) reads through
// connections of its own (ReadConnections.h), so a search never makes a store
// wait, and is bounded in time (SearchTimedOut). Failures of SQLite throw
// Exception naming the operation.
//
// Beside each report its fields (ReportFields.h) are kept in an indexed table,
// written in the same transaction as the report, so that finding the reports
// of one map among a million is an index look-up. A file from before that
// table is filled once when it is opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "QueryParsing.h"
#include "ReadConnections.h"
#include "ReportFilter.h"
#include "core/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reportlib {

// A search that ran past the store's time limit and was stopped.
class SearchTimedOut : public Exception {
 public:
  using Exception::Exception;
};

struct StoredReport {
  int64_t sequence = 0;     // arrival order, 1 for the first report ever stored
  std::string received_at;  // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
  StoreQuery fields;
};

enum class StoreOutcome { kStored, kAlreadyStored };

class ReportStore {
 public:
  // How long one search may read before it is stopped.
  static constexpr std::chrono::milliseconds kDefaultSearchLimit{15000};

  // Opens the database file, creating it and its table when missing.
  explicit ReportStore(const std::string& path);
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // Stores the report unless its GUID is already stored; durable on return.
  StoreOutcome Store(const StoreQuery& report);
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
  // `limit` values first (a report counts once per value).
  std::vector<Tally> CountPerValue(const ReportFilter& filter, const std::string& name,
                                   int64_t limit);
  // The number of the newest report stored; 0 for none.
  int64_t LastSequence();
  // The field names that the reports that pass, up to the one numbered
  // `through` (negative: all), hold: the `limit` held by the most reports
  // (negative: all), sorted by name. `more` tells whether others were left out.
  std::vector<std::string> FieldNames(const ReportFilter& filter, int64_t through = -1,
                                      int64_t limit = -1, bool* more = nullptr);

  // How long one search may read (kDefaultSearchLimit unless set).
  void SetSearchLimit(std::chrono::milliseconds limit) { readers_.SetLimit(limit); }

 private:
  void Execute(const char* sql);
  // Fills the field table from reports stored before it existed; once.
  void IndexOlderReports();
  StoreOutcome StoreLocked(const StoreQuery& report);
  void StoreFields(int64_t sequence, const std::string& report);
  static std::vector<StoredReport> ReadReports(sqlite3* db, sqlite3_stmt* statement,
                                               const char* operation);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  ReadConnections readers_;
};

}  // namespace reportlib
