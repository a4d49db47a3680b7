// The map of one game map in the reference library at a million reports, a
// hundred thousand of them on that map: fills a database once (kept for the
// next run), opens it with the real ReportStore (building its indexes the
// first time), serves it with the real LibraryServer on loopback and times
// whole map requests over one kept-alive connection, with their size.
//
//   map_bench [--db FILE] [--reports N] [--repeat R]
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

// Reports over 60 days from 50 playtesters: every tenth on c0a0, the others
// on c1a0..c18a0; each with a place spread over the map, a note and a build.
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
      " 'vMap=' || CASE WHEN i % 10 = 0 THEN 'c0a0' ELSE 'c' || (1 + i % 18) || 'a0' END ||"
      " '&vX=' || ((i * 7919) % 8192 - 4096) || '.5&vY=' || ((i * 104729) % 8192 - 4096) ||"
      " '&vZ=-' || (i % 300) || '&vNote=' || CASE i % 5 WHEN 0 THEN 'door%20stuck'"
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

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string path = "map-bench.db";
  long reports = 1000000;
  int repeat = 15;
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
  store.WaitForIndex();
  std::printf("opened with complete indexes (%lld reports) after %.1f s\n",
              static_cast<long long>(store.Count()), Seconds(Clock::now() - start));

  FaultPlan faults;
  LibraryStats stats;
  LibraryServer server("127.0.0.1", 0,
                       RouteContext{"/Playtester1_HLClient_Entry.ASP", &store, &faults, &stats,
                                    nullptr, false, ""});
  httplib::Client client("127.0.0.1", server.Start());
  client.set_keep_alive(true);
  client.set_read_timeout(120);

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
    size_t size = 0;
    for (int i = 0; i < repeat; ++i) {
      const auto begin = Clock::now();
      const auto answer = client.Get(c.target);
      times.push_back(Seconds(Clock::now() - begin) * 1000);
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "%s: failed (%d)\n", c.target, answer ? answer->status : 0);
        return 1;
      }
      size = answer->body.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-26s %7zu kB %6.1f ms %6.1f ms %6.1f ms\n", c.what, size / 1000,
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());
  }
  return 0;
}
