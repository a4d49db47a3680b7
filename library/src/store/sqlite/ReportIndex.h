// The store's search indexes, written beside each report in its transaction:
//   report_days    a narrow row a report: its day and playtester, what
//                  counts, charts of days and pages are cut from
//   report_fields  each field of a report, decoded, indexed by name and value
//                  with the report's day (finding one map's reports)
//   field_values   each distinct name and value once, with a trigram index
//                  of the values (value_search), so that "contains" looks
//                  through the values a field has, not through every report
//   report_values  the field_values each report holds, as words of an
//                  index of numbers only: several values' reports at once
//   report_search  the report's decoded text (names, address, GUID, parts)
//                  under a trigram index: text anywhere in a few index reads
//   report_places  the report's place in the game (PlayHere.h's launch
//                  fields: map, x, y and z), indexed by map, for the map
//   day_counts, value_day_counts
//                  the reports of each day, and of each field value a day,
//                  kept by triggers as rows come and go: counts and charts
//                  of broad sets are read from them, not from every report
//   repeated_names the fields some report holds more than once (their
//                  values' counts do not simply add up)
//   testers        each playtester once (names and address as received and
//                  the code page), with the decoded text a search looks in
// All text here is UTF-8, decoded with the report's code page (CodePage.h).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/PlayHere.h"
#include "text/QueryParsing.h"
#include "store/ReportFields.h"
#include "store/SearchText.h"
#include "store/sqlite/SqliteStatement.h"

namespace reportlib {

void CreateIndexTables(sqlite3* db);
// The triggers that make every row above follow its report when the report
// is erased (one DELETE FROM reports): a table derived from the reports adds
// its own AFTER DELETE trigger the same way.
void CreateFollowingTriggers(sqlite3* db);
// The count tables and their triggers, counted from the indexes when new.
// Deleting a report (one DELETE on reports) deletes its index rows, and so
// its counts, in the same statement.
void CreateCountTables(sqlite3* db);
// Drops what CreateIndexTables creates but the playtesters.
void DropIndexTables(sqlite3* db);

// The word of report_values for the value numbered `id` in field_values.
std::string ValueWord(int64_t id);

// Writes one report into the indexes; its statements are prepared once.
class IndexWriter {
 public:
  // `places` names the fields of a report's place.
  IndexWriter(sqlite3* db, const LaunchFields& places);
  void Add(int64_t sequence, int64_t tester, const StoreQuery& text, const std::string& day);

 private:
  void AddPlace(int64_t sequence, const std::vector<ReportField>& fields);

  sqlite3* db_;
  LaunchFields places_;
  Statement field_;
  Statement value_;
  Statement value_text_;
  Statement value_id_;
  Statement values_;
  Statement text_;
  Statement day_;
  Statement place_;
};

}  // namespace reportlib
