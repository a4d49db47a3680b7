/*
 * Erases reports past their keeping time, first in the constructor on the caller's thread, then on
 * a thread that sleeps between sweeps. Both ways go through EraseOlderReports, which works out the
 * cutoff afresh each time. The destructor wakes and joins the thread, so the store must outlive
 * the sweeper.
 */
#include "store/Retention.h"

#include <ctime>
#include <iostream>

namespace reportlib {

std::string ReceivedTimeDaysBefore(std::chrono::system_clock::time_point now, int days) {
  const std::time_t moment = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24) * days);
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000", &utc);
  return text;
}

int64_t EraseOlderReports(ReportStore& store, int days) {
  const std::string before = ReceivedTimeDaysBefore(std::chrono::system_clock::now(), days);
  const int64_t erased = store.Erase(EraseScope::ReceivedBefore(before));
  std::cerr << "report_library: keeping " << days << " days: erased " << erased
            << (erased == 1 ? " report" : " reports") << " received before " << before << " UTC"
            << std::endl;
  return erased;
}

RetentionSweeper::RetentionSweeper(ReportStore& store, int days, std::chrono::milliseconds every)
    : store_(store), days_(days) {
  // A failure of this first sweep leaves the constructor before the thread exists; Run catches the
  // later ones.
  EraseOlderReports(store_, days_);
  thread_ = std::thread([this, every] { Run(every); });
}

RetentionSweeper::~RetentionSweeper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RetentionSweeper::Run(std::chrono::milliseconds every) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False means the interval passed, true that stopping_ is set; a stop made during a sweep is
  // seen here without another wait.
  while (!wake_.wait_for(lock, every, [this] { return stopping_; })) {
    // Unlocked, so that the destructor can set stopping_ while an erase runs; its join then waits
    // for that erase to end.
    lock.unlock();
    try {
      EraseOlderReports(store_, days_);
    } catch (const std::exception& error) {
      // The next day tries again; the library goes on answering meanwhile.
      std::cerr << "report_library: erasing older reports failed: " << error.what() << std::endl;
    }
    lock.lock();
  }
}

}  // namespace reportlib
