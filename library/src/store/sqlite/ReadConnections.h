// The store's reading connections. SQLite's write-ahead log lets them read
// beside the one connection that stores, so no search, page or export makes
// a gateway's store wait. A few are opened as searches need them (each with
// its own page cache), and a search beyond that waits for a free one.
//
// Each lease is bounded in time: past the limit SQLite stops the statement
// and the search fails with SearchTimedOut (ReportStore.h), so one search
// over a large library never holds a connection or a thread for long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace reportlib {

// Adds the SQL functions the searches use to a reading connection
// (ReportSearch.cpp).
void AddSearchFunctions(sqlite3* db);

class ReadConnections {
 public:
  // Connections at most open at once.
  static constexpr size_t kMaxOpen = 4;

  ReadConnections(std::string path, std::chrono::milliseconds limit);
  ~ReadConnections();
  ReadConnections(const ReadConnections&) = delete;
  ReadConnections& operator=(const ReadConnections&) = delete;

  struct Reader;
  // One connection for one search, given back when the lease ends.
  class Lease {
   public:
    Lease(ReadConnections& owner, Reader* reader) : owner_(&owner), reader_(reader) {}
    Lease(Lease&& other) noexcept : owner_(other.owner_), reader_(other.reader_) {
      other.reader_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    sqlite3* db() const;

   private:
    ReadConnections* owner_;
    Reader* reader_;
  };

  // A connection whose statements stop once the time limit, counted from
  // now, has passed. Opens one when none is free and fewer than kMaxOpen are
  // open; otherwise waits for one.
  Lease Take();
  // A connection as Take() gives it when one is free or may be opened now;
  // none (nullptr) rather than waiting: a search that reads in parts takes
  // what is free, so that searches never wait for each other's parts.
  std::unique_ptr<Lease> TryTake();

  // Closes every connection; none may be leased.
  void CloseAll();

  void SetLimit(std::chrono::milliseconds limit);

 private:
  void Give(Reader* reader);
  // A free or newly opened connection, its deadline set; mutex_ held.
  Reader* Lend();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::chrono::milliseconds limit_;
  std::vector<std::unique_ptr<Reader>> open_;
  std::vector<Reader*> idle_;
};

}  // namespace reportlib
