// The groups of the reference library at a million reports: the list of
// groups (newest activity first, 50 a page), a state's groups, its JSON, one
// group's page, and the list for the reports of one map or one day. Fills a
// database once (kept for the next run), opens it with the real ReportStore,
// which groups the million reports in the background as on the first start
// of a library that predates groups, then serves it with the real
// LibraryServer on loopback and times whole requests over one kept-alive
// connection.
//
//   groups_bench [--db FILE] [--reports N] [--repeat R]
//
// The filling writes the reports as stored ones (their playtester known) and
// the two index tables the filtered lists read (each report's day, its map)
// straight with SQL: building the whole text index of a million reports
// takes a quarter of an hour and plays no part in these pages.
#include "store/sqlite/SqliteReportStore.h"
#include "library_bench_support.h"

using namespace bench;
using namespace reportlib;

namespace {

// Reports over 60 days from 50 playtesters: 8 kinds on 20 maps, places spread
// over 8000 x 8000 game units, so each kind and map forms a few hundred groups.
void Fill(const std::string& path, long reports) {
  { SqliteReportStore empty(path); }  // the tables, as the library makes them
  const std::string n = std::to_string(reports);
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
      " INSERT INTO testers (id, last_name, first_name, email, code_page, who)"
      " SELECT i, 'Tester' || i, 'Pat' || i, 'pat' || i || '@studio.example', 1252,"
      " 'Tester' || i FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ")"
      " INSERT INTO reports (guid, last_name, first_name, email, report, received_at,"
      " code_page, tester)"
      " SELECT printf('{%08X-0000-4000-8000-%012X}', i, i), 'Tester' || (1 + i % 50),"
      " 'Pat' || (1 + i % 50), 'pat' || (1 + i % 50) || '@studio.example',"
      " 'vType=' || CASE i % 8 WHEN 0 THEN 'crash' WHEN 1 THEN 'stuck' WHEN 2 THEN 'visual'"
      " WHEN 3 THEN 'sound' WHEN 4 THEN 'ai' WHEN 5 THEN 'balance' WHEN 6 THEN 'text'"
      " ELSE 'other' END || '&vMap=c' || (i % 20) || 'a0&vX=' || ((i * 7919) % 8000 - 4000) ||"
      " '&vY=' || ((i * 104729) % 8000 - 4000) || '&vZ=' || (i % 64) || '&vNote=seen%20' || i,"
      " strftime('%Y-%m-%d %H:%M:%f', '2026-01-01', '+' || (i * 5184 / " + n +
      " * 1000) || ' seconds'), 1252, 1 + i % 50 FROM n;"
      "INSERT INTO report_days (sequence, day, tester)"
      " SELECT sequence, substr(received_at, 1, 10), tester FROM reports;"
      "INSERT INTO report_fields (sequence, position, name, value, day)"
      " SELECT sequence, 1, 'vMap', 'c' || (sequence % 20) || 'a0', substr(received_at, 1, 10)"
      " FROM reports;"
      "COMMIT;";
  RunFillSql(path, sql);
}

struct Case {
  std::string what;
  std::string target;
};

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = StartBench(argc, argv, "groups-bench.db", 20);
  FillOnce(options, Fill);
  const std::string& path = options.db;
  auto start = Clock::now();
  SqliteReportStore store(path);
  std::printf("opened %s in %.1f s\n", path.c_str(), Seconds(Clock::now() - start));
  store.WaitForIndex();
  std::printf("grouping complete (%lld reports) after %.1f s\n",
              static_cast<long long>(store.Count()), Seconds(Clock::now() - start));
  // Some groups triaged, as a playtest's would be.
  int64_t largest = 1;
  store.Change([&largest](sqlite3* db) {
    sqlite3_exec(db, "UPDATE report_groups SET state = 'fixed' WHERE id % 7 = 0", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, (SELECT COUNT(*) FROM report_groups WHERE count > 0)"
                           " FROM report_groups ORDER BY count DESC LIMIT 1",
                       -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      largest = sqlite3_column_int64(statement, 0);
      std::printf("%lld groups\n", static_cast<long long>(sqlite3_column_int64(statement, 1)));
    }
    sqlite3_finalize(statement);
  });

  ServedLibrary library(store);

  const std::vector<Case> cases = {
      {"groups, first page", "/_groups"},
      {"groups, page 100", "/_groups?page=100"},
      {"groups, JSON", "/_groups?format=json"},
      {"fixed groups", "/_groups?state=fixed"},
      {"largest group's page", "/_groups/" + std::to_string(largest)},
      {"groups of one day", "/_groups?from=2026-01-20&to=2026-01-20"},
      {"groups of one map", "/_groups?field=vMap&value=c1a0"},
  };
  std::printf("\n%-24s %9s %9s %9s %9s\n", "page", "groups", "median", "p99", "max");
  for (const Case& c : cases) {
    std::vector<double> times;
    std::string body;
    if (!TimeRequests(library.client, c.target, options.repeat, times, body)) continue;
    std::sort(times.begin(), times.end());
    std::printf("%-24s %9s %7.1f ms %6.1f ms %6.1f ms\n", c.what.c_str(),
                MatchingOf(body, "-").c_str(), Median(times), Percentile(times, 99), times.back());
  }
  return 0;
}
