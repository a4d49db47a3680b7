/*
 * Lends read-only SQLite connections, each with a deadline for the statements run on it. Take and
 * TryTake call Lend under the mutex, which reuses an idle connection or opens another; the end of
 * the Lease calls Give, which returns it and wakes one waiter. open_ owns the connections, while
 * idle_ only points at those not lent out.
 */
#include "store/sqlite/ReadConnections.h"

#include <sqlite3.h>

#include "store/sqlite/SqliteStatement.h"
#include "core/Exception.h"

namespace reportlib {

struct ReadConnections::Reader {
  // Also closes the handle a failed open can leave; a null one is ignored.
  ~Reader() { sqlite3_close(db); }
  sqlite3* db = nullptr;
  std::chrono::steady_clock::time_point deadline;
};

namespace {

// SQLite calls this every thousand steps of a statement (a search through
// the indexes takes few); a non-zero answer interrupts it (SQLITE_INTERRUPT).
int PastDeadline(void* reader) {
  return std::chrono::steady_clock::now() > static_cast<ReadConnections::Reader*>(reader)->deadline;
}

constexpr int kStepsBetweenChecks = 1000;

}  // namespace

ReadConnections::ReadConnections(std::string path, std::chrono::milliseconds limit)
    : path_(std::move(path)), limit_(limit) {}

ReadConnections::~ReadConnections() = default;

ReadConnections::Lease::~Lease() {
  if (reader_ != nullptr) owner_->Give(reader_);
}

sqlite3* ReadConnections::Lease::db() const { return reader_->db; }

ReadConnections::Lease ReadConnections::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || open_.size() < kMaxOpen; });
  return Lease(*this, Lend());
}

std::unique_ptr<ReadConnections::Lease> ReadConnections::TryTake() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_.empty() && open_.size() >= kMaxOpen) return nullptr;
  return std::make_unique<Lease>(*this, Lend());
}

ReadConnections::Reader* ReadConnections::Lend() {
  Reader* reader = nullptr;
  if (!idle_.empty()) {
    reader = idle_.back();
    idle_.pop_back();
  } else {
    auto opened = std::make_unique<Reader>();
    if (sqlite3_open_v2(path_.c_str(), &opened->db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      const std::string message = opened->db ? sqlite3_errmsg(opened->db) : "out of memory";
      throw Exception("(ReportStore::Read) cannot open " + path_ + ": " + message);
    }
    sqlite3_busy_timeout(opened->db, 5000);
    // The same page cache as the storing connection: a million reports'
    // field index is read from memory, not from the file, page after page.
    ExecuteSql(opened->db, "PRAGMA cache_size=-65536", "Read");
    AddSearchFunctions(opened->db);
    // The handler keeps this address, which stays valid when open_ grows, since only the
    // unique_ptr moves.
    sqlite3_progress_handler(opened->db, kStepsBetweenChecks, PastDeadline, opened.get());
    reader = opened.get();
    // Added last, so a failed opening takes none of the kMaxOpen places.
    open_.push_back(std::move(opened));
  }
  // Set anew for each lease, reused connections included, so SetLimit affects later leases only.
  reader->deadline = std::chrono::steady_clock::now() + limit_;
  return reader;
}

void ReadConnections::Give(Reader* reader) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(reader);
  }
  freed_.notify_one();
}

void ReadConnections::CloseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both lists go together: a pointer left in idle_ would be lent out after its Reader is gone.
  idle_.clear();
  open_.clear();
}

void ReadConnections::SetLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

}  // namespace reportlib
