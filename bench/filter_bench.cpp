// What a tester lead waits for: the report page of the reference library with
// a filter, at a million reports. Fills a database once (kept for the next
// run), opens it with the real ReportStore (which builds its search indexes
// the first time, as at a library's start on an older file), serves it with the
// real LibraryServer on loopback and times whole page requests, filters
// and charts included, over one kept-alive connection.
//
//   filter_bench [--db FILE | --database postgresql://...] [--reports N] [--repeat R]
//
// Keep the file on a real disk; it takes about 1 GB at a million reports.
// With --database the same reports are filled (once: an empty database) into
// PostgreSQL and read through the PostgreSQL store; a server of its own:
//   folder=$(library/tests/pg_server.py start | sed -n 1p)
//   filter_bench --database $(library/tests/pg_server.py createdb $folder filter) --reports N
//   library/tests/pg_server.py stop $folder
#include <memory>

#include "library_bench_support.h"
#include "store/OpenStore.h"
#include "store/sqlite/SqliteReportStore.h"
#ifdef GATEWAY_LIBRARY_POSTGRES
#include "postgres_bench_fill.h"
#endif

using namespace bench;
using namespace reportlib;

namespace {

struct Case {
  const char* what;
  const char* target;
  bool scan = false;  // looks at every report: timed a quarter as often
};

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = StartBench(argc, argv, "filter-bench.db", 20);
  std::unique_ptr<ReportStore> opened;
  auto start = Clock::now();
  if (options.database.empty()) {
    FillOnce(options, FillOlderReports);
    start = Clock::now();
    opened = std::make_unique<SqliteReportStore>(options.db);
    std::printf("opened %s in %.1f s\n", options.db.c_str(), Seconds(Clock::now() - start));
  } else {
    opened = OpenStore(options.database);
#ifdef GATEWAY_LIBRARY_POSTGRES
    if (opened->LastSequence() == 0) {
      PgConnection db(options.database);
      FillPostgres(db, options.reports);
      std::printf("filled %ld reports in %.1f s\n", options.reports,
                  Seconds(Clock::now() - start));
    }
#endif
  }
  ReportStore& store = *opened;
  // A file from before the search indexes is indexed in the background;
  // the figures are those of the complete indexes.
  store.WaitForIndex();
  std::printf("indexes complete (%lld reports) after %.1f s\n",
              static_cast<long long>(store.Count()), Seconds(Clock::now() - start));

  ServedLibrary library(store);

  const Case cases[] = {
      {"one map (field is)", "/?field=vMap&value=c1a0"},
      {"one map, page 100", "/?field=vMap&value=c1a0&page=100"},
      {"one map, one playtester", "/?field=vMap&value=c1a0&who=tester7"},
      {"one map, one day", "/?field=vMap&value=c1a0&from=2026-01-20&to=2026-01-20"},
      {"two fields", "/?field=vMap&value=c1a0&field=vBuild&value=1.1"},
      {"one day", "/?from=2026-01-20&to=2026-01-20"},
      {"one week", "/?from=2026-01-20&to=2026-01-26"},
      {"one month", "/?from=2026-01-01&to=2026-01-31"},
      {"field contains", "/?field=vNote&match=has&value=stuck", true},
      {"field contains, one week", "/?field=vNote&match=has&value=stuck&from=2026-01-20&to=2026-01-26", true},
      {"one playtester (contains)", "/?who=pat7%40", true},
      {"one playtester, page 100", "/?who=pat7%40&page=100", true},
      {"text anywhere", "/?text=through", true},
      {"text anywhere, page 100", "/?text=through&page=100", true},
      {"text and map", "/?text=through&field=vMap&value=c1a0", true},
      {"text, playtester, week", "/?text=stuck&who=pat7%40&from=2026-01-20&to=2026-01-26", true},
      {"no filter", "/", true},
      {"no filter, oldest first", "/?order=oldest", true},
  };
  // The first request of a page reads its set; the ones after it may find
  // the set kept by the store (ReportStore::Look), until a report comes or goes.
  std::printf("\n%-28s %9s %9s %9s %9s %9s\n", "page", "matching", "first", "median", "p99",
              "max");
  for (const Case& c : cases) {
    std::vector<double> times;
    std::string body;
    const int times_run = c.scan ? std::max(3, options.repeat / 4) : options.repeat;
    if (!TimeRequests(library.client, c.target, times_run, times, body)) continue;
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("%-28s %9s %6.1f ms %6.1f ms %6.1f ms %6.1f ms\n", c.what,
                MatchingOf(body, "?").c_str(), first, Median(times), Percentile(times, 99),
                times.back());
  }
  return 0;
}
