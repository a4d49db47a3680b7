// Keeping reports for a number of days only (report_library --keep-days N):
// at start and then once a day, every report received more than N days ago
// is erased (Erasure.h), and the log says how many went. The first sweep
// runs before the library answers, so that a library started with the
// option never shows a report it should no longer hold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "store/ReportStore.h"

namespace reportlib {

// The moment `days` days before `now`, as the reports' received times are
// written ("YYYY-MM-DD HH:MM:SS.SSS", UTC).
std::string ReceivedTimeDaysBefore(std::chrono::system_clock::time_point now, int days);

// Erases the reports older than `days` days; returns how many went, and logs it.
int64_t EraseOlderReports(ReportStore& store, int days);

class RetentionSweeper {
 public:
  // Sweeps now, then every `every` until destroyed.
  RetentionSweeper(ReportStore& store, int days,
                   std::chrono::milliseconds every = std::chrono::hours(24));
  ~RetentionSweeper();
  RetentionSweeper(const RetentionSweeper&) = delete;
  RetentionSweeper& operator=(const RetentionSweeper&) = delete;

 private:
  void Run(std::chrono::milliseconds every);

  ReportStore& store_;
  const int days_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace reportlib
