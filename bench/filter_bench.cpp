// What a tester lead waits for: the report page of the reference library with
// a filter, at a million reports. Fills a database once (kept for the next
// run), opens it with the real ReportStore (which builds its search indexes
// the first time, as at a library's start on an older file), serves it with the
// real LibraryServer on loopback and times whole page requests, filters
// and charts included, over one kept-alive connection.
//
//   filter_bench [--db FILE] [--reports N] [--repeat R]
//
// Keep the file on a real disk; it takes about 1 GB at a million reports.
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LibraryServer.h"

using namespace reportlib;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// Reports over 60 days from 50 playtesters on 20 maps (c0a0..c19a0, 5% each),
// each with a place, a note and a build: six fields a report.
void Fill(const std::string& path, long reports) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  const std::string n = std::to_string(reports);
  const std::string sql =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
      " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
      " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL DEFAULT"
      " (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ")"
      " INSERT INTO reports (guid, last_name, first_name, email, report, received_at)"
      " SELECT printf('{%08X-0000-4000-8000-%012X}', i, i), 'Tester' || (i % 50),"
      " 'Pat' || (i % 50), 'pat' || (i % 50) || '@studio.example',"
      " 'vMap=c' || (i % 20) || 'a0&vX=' || (i % 997) || '.5&vY=' || (i % 313) ||"
      " '&vZ=-' || (i % 17) || '&vNote=' || CASE i % 5 WHEN 0 THEN 'door%20stuck'"
      " WHEN 1 THEN 'fell%20through%20floor' WHEN 2 THEN 'texture%20missing'"
      " WHEN 3 THEN 'AI%20idle' ELSE 'sound%20loops' END || '&vBuild=1.' || (i % 4),"
      " strftime('%Y-%m-%d %H:%M:%f', '2026-01-01', '+' || (i * 5184 / " + n +
      " * 1000) || ' seconds') FROM n;"
      "COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "fill: %s\n", error);
    std::exit(1);
  }
  sqlite3_close(db);
}

struct Case {
  const char* what;
  const char* target;
  bool scan = false;  // looks at every report: timed a quarter as often
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  std::string path = "filter-bench.db";
  long reports = 1000000;
  int repeat = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--db") path = argv[i + 1];
    else if (flag == "--reports") reports = std::atol(argv[i + 1]);
    else if (flag == "--repeat") repeat = std::atoi(argv[i + 1]);
  }
  struct stat existing;
  if (stat(path.c_str(), &existing) != 0) {
    const auto start = Clock::now();
    Fill(path, reports);
    std::printf("filled %ld reports in %.1f s\n", reports, Seconds(Clock::now() - start));
  }
  auto start = Clock::now();
  ReportStore store(path);
  std::printf("opened %s in %.1f s\n", path.c_str(), Seconds(Clock::now() - start));
  // A file from before the search indexes is indexed in the background;
  // the figures are those of the complete indexes.
  store.WaitForIndex();
  std::printf("indexes complete (%lld reports) after %.1f s\n",
              static_cast<long long>(store.Count()), Seconds(Clock::now() - start));

  FaultPlan faults;
  LibraryStats stats;
  LibraryServer server("127.0.0.1", 0,
                       RouteContext{"/Playtester1_HLClient_Entry.ASP", &store, &faults, &stats,
                                    nullptr, false, ""});
  httplib::Client client("127.0.0.1", server.Start());
  client.set_keep_alive(true);
  client.set_read_timeout(120);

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
    double first = 0;
    std::string matching = "?";
    const int times_run = c.scan ? std::max(3, repeat / 4) : repeat;
    for (int i = 0; i < times_run; ++i) {
      const auto begin = Clock::now();
      const auto answer = client.Get(c.target);
      times.push_back(Seconds(Clock::now() - begin) * 1000);
      if (i == 0) first = times.back();
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "%s: failed (%d)\n", c.target, answer ? answer->status : 0);
        break;
      }
      const size_t at = answer->body.find("<span id=\"matching\">");
      if (at != std::string::npos) {
        matching = answer->body.substr(at + 20, answer->body.find('<', at + 20) - at - 20);
      }
    }
    if (times.size() < static_cast<size_t>(times_run)) continue;
    std::sort(times.begin(), times.end());
    const size_t p99 = (times.size() * 99 + 99) / 100 - 1;
    std::printf("%-28s %9s %6.1f ms %6.1f ms %6.1f ms %6.1f ms\n", c.what, matching.c_str(), first,
                times[times.size() / 2], times[p99], times.back());
  }
  return 0;
}
