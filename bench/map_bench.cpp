// The map of one game map in the reference library at a million reports, a
// hundred thousand of them on that map: fills a database once (kept for the
// next run), opens it with the real ReportStore (building its indexes the
// first time), serves it with the real LibraryServer on loopback and times
// whole map requests over one kept-alive connection, with their size.
//
//   map_bench [--db FILE] [--reports N] [--repeat R]
//
// Keep the file on a real disk; it takes about 1 GB at a million reports.
#include "store/sqlite/SqliteReportStore.h"
#include "library_bench_support.h"

using namespace bench;
using namespace reportlib;

namespace {

// Reports over 60 days from 50 playtesters: every tenth on c0a0, the others
// on c1a0..c18a0; each with a place spread over the map, a note and a build.
void Fill(const std::string& path, long reports) {
  const std::string n = std::to_string(reports);
  const std::string sql =
      std::string(kReportsTableBeforeIndexes) +
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ")"
      " INSERT INTO reports (guid, last_name, first_name, email, report, received_at)"
      " SELECT printf('{%08X-0000-4000-8000-%012X}', i, i), 'Tester' || (i % 50),"
      " 'Pat' || (i % 50), 'pat' || (i % 50) || '@studio.example',"
      " 'vMap=' || CASE WHEN i % 10 = 0 THEN 'c0a0' ELSE 'c' || (1 + i % 18) || 'a0' END ||"
      " '&vX=' || ((i * 7919) % 8192 - 4096) || '.5&vY=' || ((i * 104729) % 8192 - 4096) ||"
      " '&vZ=-' || (i % 300) || '&vNote=' || CASE i % 5 WHEN 0 THEN 'door%20stuck'"
      " WHEN 1 THEN 'fell%20through%20floor' WHEN 2 THEN 'texture%20missing'"
      " WHEN 3 THEN 'AI%20idle' ELSE 'sound%20loops' END || '&vBuild=1.' || (i % 4),"
      " strftime('%Y-%m-%d %H:%M:%f', '2026-01-01', '+' || (i * 5184 / " + n +
      " * 1000) || ' seconds') FROM n;"
      "COMMIT;";
  RunFillSql(path, sql);
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = StartBench(argc, argv, "map-bench.db", 15);
  FillOnce(options, Fill);
  const std::string& path = options.db;
  auto start = Clock::now();
  SqliteReportStore store(path);
  store.WaitForIndex();
  std::printf("opened with complete indexes (%lld reports) after %.1f s\n",
              static_cast<long long>(store.Count()), Seconds(Clock::now() - start));

  ServedLibrary library(store);

  struct Case {
    const char* what;
    const char* target;
  } cases[] = {
      {"map of 100 000 (page)", "/_map?map=c0a0"},
      {"map of 100 000 (JSON)", "/_map?map=c0a0&format=json"},
      {"one playtester on it", "/_map?map=c0a0&who=pat10%40"},
      {"one week on it", "/_map?map=c0a0&from=2026-01-20&to=2026-01-26"},
      {"map of 50 000", "/_map?map=c1a0"},
      {"erase confirmation", "/_erase?email=pat7%40studio.example&format=json"},
  };
  std::printf("\n%-26s %9s %9s %9s %9s\n", "request", "size", "median", "p90", "max");
  for (const Case& c : cases) {
    std::vector<double> times;
    std::string body;
    if (!TimeRequests(library.client, c.target, options.repeat, times, body)) return 1;
    std::sort(times.begin(), times.end());
    std::printf("%-26s %7zu kB %6.1f ms %6.1f ms %6.1f ms\n", c.what, body.size() / 1000,
                Median(times), Percentile(times, 90), times.back());
  }
  return 0;
}
