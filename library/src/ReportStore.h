// The library's stored reports: one SQLite file, one row per record GUID.
//
// Every store is committed with synchronous=FULL before Store() returns, so a
// report that was acknowledged survives the process being killed. Thread-safe:
// one connection behind a mutex (the library's load is one gateway at a time).
// Failures of SQLite throw Exception naming the operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "QueryParsing.h"

struct sqlite3;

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

 private:
  void Execute(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace reportlib
