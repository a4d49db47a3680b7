// The library's stored reports, one per record GUID, behind one interface:
// the routes, pages, exports and the retention sweeper see only this, and
// each backend (sqlite/SqliteReportStore.h, postgres/) implements it. Open a
// store with OpenStore (OpenStore.h).
//
// What every backend keeps:
// - Store and verify: a GUID is stored once, whoever sends it and however
//   often; Store() returns only after the report is committed durably, so a
//   report that was acknowledged survives the process being killed.
// - Each report keeps the bytes it arrived with and the code page its gateway
//   sent them in (CodePage.h); everything people read or search is decoded
//   with it (TextOf), fields as ReportFields.h cuts them.
// - Searches (ReportFilter.h) read apart from storing, so a search never
//   makes a gateway's store wait, and are bounded in time: past the limit a
//   search throws SearchTimedOut.
// - Each report gets its group as it is stored (ReportGroups.h); a report
//   arriving in a fixed group reopens it (Triage.h).
// - Erasing (Erasure.h) takes a report with every row derived from it.
// Thread-safe: every method may be called from any thread at once. Failures
// of the backend throw Exception naming the operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "store/Erasure.h"
#include "store/GroupQueries.h"
#include "store/ReportFilter.h"
#include "store/StoredReport.h"
#include "store/Triage.h"
#include "text/QueryParsing.h"

namespace reportlib {

class ReportStore {
 public:
  // How long one search may read before it is stopped.
  static constexpr std::chrono::milliseconds kDefaultSearchLimit{15000};

  enum class Order { kOldestFirst, kNewestFirst };

  struct Tally {
    std::string key;
    int64_t count = 0;
  };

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

  ReportStore() = default;
  virtual ~ReportStore() = default;
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // --- Storing and verifying (the gateways' exchange) ---

  // Stores the report unless its GUID is already stored; durable on return.
  // `code_page` is the one its gateway named; 0: the store's own.
  virtual StoreOutcome Store(const StoreQuery& report, int code_page = 0) = 0;
  virtual bool Contains(const std::string& guid) = 0;

  // --- Background work on reports stored before today's indexes ---

  // How far the rebuilding of the indexes is; complete when none runs.
  virtual IndexProgress Progress() = 0;
  // How far the grouping of reports stored before groups is.
  virtual IndexProgress GroupingProgress() = 0;
  // Waits until the indexes are complete and every report has its group.
  virtual void WaitForIndex() = 0;

  // --- Reading reports ---

  // The reports that pass `filter` (ReportFilter.h): how many, and at most
  // `limit` of them (negative: no limit) after skipping `offset` in `order`.
  virtual int64_t Count(const ReportFilter& filter) = 0;
  virtual std::vector<StoredReport> Range(const ReportFilter& filter, int64_t offset, int64_t limit,
                                          Order order) = 0;
  // The same for every report.
  int64_t Count() { return Count(ReportFilter()); }
  std::vector<StoredReport> Range(int64_t offset, int64_t limit, Order order) {
    return Range(ReportFilter(), offset, limit, order);
  }
  // Every stored report, oldest first.
  std::vector<StoredReport> All() { return Range(0, -1, Order::kOldestFirst); }

  // At most `limit` reports that pass, oldest first, after the one numbered
  // `after_sequence` and up to the one numbered `through` (negative: no
  // end): an export reads its set batch by batch this way, so no connection
  // is held for a whole export.
  virtual std::vector<StoredReport> After(const ReportFilter& filter, int64_t after_sequence,
                                          int64_t limit, int64_t through = -1) = 0;
  // The report numbered `sequence`; false when there is none.
  virtual bool Find(int64_t sequence, StoredReport& report) = 0;
  // The number of the next report that passes after `sequence` (later) or
  // before it; 0 when there is none.
  virtual int64_t Beside(const ReportFilter& filter, int64_t sequence, bool later) = 0;
  // The number of the newest report stored; 0 for none.
  virtual int64_t LastSequence() = 0;

  // --- Counting ---

  // Reports that pass, per day received ("YYYY-MM-DD", UTC), oldest day first.
  virtual std::vector<Tally> CountPerDay(const ReportFilter& filter) = 0;
  // Reports that pass, per value of the field `name`, the most frequent
  // `limit` values first (a report counts once per value); `others`, when
  // given, receives the sum of the counts of the values after them.
  virtual std::vector<Tally> CountPerValue(const ReportFilter& filter, const std::string& name,
                                           int64_t limit, int64_t* others = nullptr) = 0;
  // The report page's numbers in one read (Overview).
  virtual Overview Look(const ReportFilter& filter, const std::string& chart_field,
                        int64_t chart_values, int64_t offset, int64_t limit, Order order) = 0;

  // --- Fields and places ---

  // The names of the fields the reports hold, sorted, `limit` at most.
  virtual std::vector<std::string> KnownFields(int64_t limit) = 0;
  // The field names that the reports that pass, up to the one numbered
  // `through` (negative: all), hold: the `limit` held by the most reports
  // (negative: all), sorted by name. `more` tells whether others were left out.
  virtual std::vector<std::string> FieldNames(const ReportFilter& filter, int64_t through = -1,
                                              int64_t limit = -1, bool* more = nullptr) = 0;
  // The places of the reports on the map `map` that pass `filter`, oldest
  // first: the reports whose place fields (--launch-fields) name that map and
  // hold plain numbers for x and y (z may be missing).
  virtual std::vector<ReportPlace> Places(const ReportFilter& filter, const std::string& map) = 0;

  // --- Groups (ReportGroups.h, GroupQueries.h) ---

  // The groups with a report that passes `filter` (all groups with reports
  // when it is empty), in `state` when that is not "", newest report first;
  // `limit` of them after `offset`.
  virtual GroupListing ListGroups(const ReportFilter& filter, const std::string& state,
                                  int64_t offset, int64_t limit) = 0;
  // One group (also one left without reports); false when there is none.
  virtual bool FindGroup(int64_t id, GroupSummary& group) = 0;
  // A group's newest reports, at most `limit`, after skipping `offset`.
  virtual std::vector<StoredReport> GroupReports(int64_t id, int64_t offset, int64_t limit) = 0;
  // The group's history, oldest first.
  virtual std::vector<GroupEvent> GroupHistory(int64_t id) = 0;
  // Applies a change made by `user` to group `group`; `users` are those the
  // assignee may be. Returns "" when applied, else why it was not (nothing
  // changes): an unknown group, or what CheckTriage (Triage.h) refuses.
  virtual std::string ApplyTriage(int64_t group, const std::string& user,
                                  const TriageChange& change,
                                  const std::vector<std::string>& users) = 0;

  // --- Erasing (Erasure.h) ---

  // The reports of `scope`, counted now.
  virtual int64_t CountIn(const EraseScope& scope) = 0;
  // At most `limit` of them after the one numbered `after_sequence`, oldest first.
  virtual std::vector<StoredReport> ReportsIn(const EraseScope& scope, int64_t after_sequence,
                                              int64_t limit) = 0;
  // Erases them in one transaction, with every row derived from them;
  // returns how many reports went.
  virtual int64_t Erase(const EraseScope& scope) = 0;

  // How long one search may read (kDefaultSearchLimit unless set); 0 stops
  // every search at once (tests).
  virtual void SetSearchLimit(std::chrono::milliseconds limit) = 0;
};

}  // namespace reportlib
