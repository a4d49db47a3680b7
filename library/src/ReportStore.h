// The library's stored reports: one SQLite file, one row per record GUID.
//
// Every store is committed with synchronous=FULL before Store() returns, so a
// report that was acknowledged survives the process being killed. Thread-safe:
// one connection behind a mutex (the library's load is one gateway at a time).
// Failures of SQLite throw Exception naming the operation.
//
// Beside each report its fields (ReportFields.h) are kept in an indexed table,
// written in the same transaction as the report, so that finding the reports
// of one map among a million is an index look-up. A file from before that
// table is filled once when it is opened.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "QueryParsing.h"
#include "ReportFilter.h"

struct sqlite3;
struct sqlite3_stmt;

namespace reportlib {

struct StoredReport {
  int64_t sequence = 0;     // arrival order, 1 for the first report ever stored
  std::string received_at;  // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
  StoreQuery fields;
};

enum class StoreOutcome { kStored, kAlreadyStored };

class ReportStore {
 public:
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
  // `after_sequence`: an export reads its set batch by batch this way, so the
  // store is never held for a whole export.
  std::vector<StoredReport> After(const ReportFilter& filter, int64_t after_sequence,
                                  int64_t limit);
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
  // The field names that the reports that pass hold, sorted.
  std::vector<std::string> FieldNames(const ReportFilter& filter);

 private:
  void Execute(const char* sql);
  // Fills the field table from reports stored before it existed; once.
  void IndexOlderReports();
  StoreOutcome StoreLocked(const StoreQuery& report);
  void StoreFields(int64_t sequence, const std::string& report);
  std::vector<StoredReport> ReadReports(sqlite3_stmt* statement, const char* operation);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace reportlib
