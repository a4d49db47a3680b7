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

// Reports over 60 days from 50 playtesters: 8 kinds on 20 maps, places spread
// over 8000 x 8000 game units, so each kind and map forms a few hundred groups.
void Fill(const std::string& path, long reports) {
  { ReportStore empty(path); }  // the tables, as the library makes them
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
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
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "fill: %s\n", error);
    std::exit(1);
  }
  sqlite3_close(db);
}

struct Case {
  std::string what;
  std::string target;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string path = "groups-bench.db";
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

  FaultPlan faults;
  LibraryStats stats;
  LibraryServer server("127.0.0.1", 0,
                       RouteContext{"/Playtester1_HLClient_Entry.ASP", &store, &faults, &stats,
                                    nullptr, false, ""});
  httplib::Client client("127.0.0.1", server.Start());
  client.set_keep_alive(true);
  client.set_read_timeout(120);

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
    std::string matching = "-";
    for (int i = 0; i < repeat; ++i) {
      const auto begin = Clock::now();
      const auto answer = client.Get(c.target.c_str());
      times.push_back(Seconds(Clock::now() - begin) * 1000);
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "%s: failed (%d)\n", c.target.c_str(), answer ? answer->status : 0);
        break;
      }
      const size_t at = answer->body.find("<span id=\"matching\">");
      if (at != std::string::npos) {
        matching = answer->body.substr(at + 20, answer->body.find('<', at + 20) - at - 20);
      }
    }
    if (times.size() < static_cast<size_t>(repeat)) continue;
    std::sort(times.begin(), times.end());
    const size_t p99 = (times.size() * 99 + 99) / 100 - 1;
    std::printf("%-24s %9s %7.1f ms %6.1f ms %6.1f ms\n", c.what.c_str(), matching.c_str(),
                times[times.size() / 2], times[p99], times.back());
  }
  return 0;
}
