// The library's stored reports in a PostgreSQL database, which several
// library processes (behind one balancer) share.
//
// A report's GUID is unique in the reports table: a store is one INSERT ...
// ON CONFLICT DO NOTHING, so whichever library gets a GUID first stores it,
// and a second library storing the same GUID at the same moment waits for
// that commit and then answers "already stored". Store() returns only after
// its commit (synchronous_commit on), so an acknowledged report survives
// killing any library. The arrival order is an identity column. What a
// gateway sent is kept byte for byte (bytea): it need not be UTF-8.
//
// Beside each report, in its transaction: its fields (decoded, and folded to
// lower case for "contains"), its place on a map, and its decoded text and
// playtester folded the same way (text/CaseFolding.h), so that every search
// matches exactly as the SQLite store does; trigram indexes (pg_trgm) find
// text without reading every report when the extension can be created.
// The schema is versioned in library_state ("schema_version"): a newer
// library upgrades it at start, one step at a time, under a lock that keeps
// two libraries starting at once from upgrading it twice.
//
// Thread-safe: stores go through one connection behind a mutex; every read
// (verifications too) through a small pool of connections of its own, each
// statement bounded in time (SearchTimedOut), so a read never makes a store wait.
// A connection the server dropped (its restart, a failover, a terminated
// session) is opened anew and the work run once more on it: a read, a
// store (its GUID makes a second run harmless even when the first was
// committed unseen), or a change whose transaction never reached COMMIT.
// With the server still down the work fails at once, saying why.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "store/OpenStore.h"
#include "store/ReportStore.h"
#include "store/postgres/PgConnection.h"

namespace reportlib {

// Bytes with the ASCII letters in lower case (what an erasure by address
// compares: ASCII case ignored, every other byte as it is).
std::string AsciiLower(std::string bytes);

class PostgresReportStore : public ReportStore {
 public:
  // Connects to `uri` (postgresql://host[:port]/database[?...]; never with a
  // password in it) and creates or upgrades the tables.
  explicit PostgresReportStore(const std::string& uri, const StoreOptions& options = StoreOptions());
  ~PostgresReportStore() override;

  StoreOutcome Store(const StoreQuery& report, int code_page = 0) override;
  bool Contains(const std::string& guid) override;
  // Everything is indexed in the report's own transaction: nothing is left to do later.
  IndexProgress Progress() override { return IndexProgress(); }
  IndexProgress GroupingProgress() override { return IndexProgress(); }
  void WaitForIndex() override {}

  using ReportStore::Count;
  using ReportStore::Range;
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

  // The reports that pass `filter`, as "SELECT r.sequence FROM reports r WHERE ...",
  // its parameters appended to `params` ($N numbered after those already there).
  static std::string MatchingSequences(const ReportFilter& filter, std::vector<PgParam>& params);

 private:
  // The storing connection, opened again when the server dropped it.
  PgConnection& Writer();
  // Runs `work` (PgConnection& -> result) on the storing connection, under
  // its mutex, and once more on a new connection when the server dropped it
  // before the COMMIT went out, or also after when the work is `repeatable`
  // (running it twice does it once).
  template <typename Work>
  auto Writing(bool repeatable, Work&& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      return work(Writer());
    } catch (const ConnectionLost& lost) {
      if (lost.commit_sent && !repeatable) throw;
      LostWriter(lost);
    }
    return work(Writer());
  }
  void LostWriter(const ConnectionLost& lost);
  StoreOutcome StoreOnce(PgConnection& writer, const StoreQuery& report, const StoreQuery& text,
                         int code_page);
  std::vector<StoredReport> ReadReports(const PgResult& rows) const;
  std::vector<Tally> ReadTallies(const PgResult& rows) const;
  // The group of a report (made when none fits), inside the storing transaction.
  int64_t GroupOf(PgConnection& writer, const StoreQuery& text);
  // What the report numbered `sequence` does to its group: reopens it when fixed.
  void JoinGroup(PgConnection& writer, int64_t group, int64_t sequence);
  bool ReadGroup(PgConnection& reader, int64_t id, GroupSummary& group);
  void AddSample(GroupSummary& group);

  const std::string uri_;
  const int code_page_;
  const GroupRules group_rules_;
  std::mutex mutex_;  // the storing connection's
  std::unique_ptr<PgConnection> writer_;
  PgReaders readers_;
};

}  // namespace reportlib
