// What the benchmarks of the reference library at a million reports share:
// their command line, a database filled once and kept for the next run, the
// real LibraryServer on loopback with one kept-alive client, and the timing
// of whole requests.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "http/LibraryServer.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// "[--db FILE | --database postgresql://...] [--reports N] [--repeat R] [--firsts F]".
struct BenchOptions {
  std::string db;
  std::string database;  // a PostgreSQL URI instead of the file, when given
  long reports = 1000000;
  int repeat = 20;
  int firsts = 8;  // other pages of each kind asked once (filter_bench)
};

// Reads the command line; also ignores SIGPIPE and writes each figure as
// soon as it is measured.
inline BenchOptions StartBench(int argc, char** argv, const char* db, int repeat) {
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  BenchOptions options;
  options.db = db;
  options.repeat = repeat;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--db") {
      options.db = argv[i + 1];
    } else if (flag == "--database") {
      options.database = argv[i + 1];
    } else if (flag == "--reports") {
      options.reports = std::atol(argv[i + 1]);
    } else if (flag == "--repeat") {
      options.repeat = std::atoi(argv[i + 1]);
    } else if (flag == "--firsts") {
      options.firsts = std::atoi(argv[i + 1]);
    }
  }
  return options;
}

// The reports table as a library from before the search indexes left it:
// the file is indexed in the background when the store opens it.
constexpr const char* kReportsTableBeforeIndexes =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
    " guid TEXT NOT NULL UNIQUE, last_name TEXT NOT NULL, first_name TEXT NOT NULL,"
    " email TEXT NOT NULL, report TEXT NOT NULL, received_at TEXT NOT NULL DEFAULT"
    " (strftime('%Y-%m-%d %H:%M:%f', 'now')));";

// Runs the filling SQL on the file; a failure ends the benchmark.
inline void RunFillSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "fill: %s\n", error);
    std::exit(1);
  }
  sqlite3_close(db);
}

// Reports over 60 days from 50 playtesters on 20 maps (c0a0..c19a0, 5% each),
// each with a place, a note and a build: six fields a report.
inline void FillOlderReports(const std::string& path, long reports) {
  const std::string n = std::to_string(reports);
  const std::string sql =
      std::string(kReportsTableBeforeIndexes) +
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
  RunFillSql(path, sql);
}

// Fills the database with `fill` unless the file is there from a run before.
inline void FillOnce(const BenchOptions& options,
                     const std::function<void(const std::string&, long)>& fill) {
  struct stat existing;
  if (stat(options.db.c_str(), &existing) == 0) return;
  const auto start = Clock::now();
  fill(options.db, options.reports);
  std::printf("filled %ld reports in %.1f s\n", options.reports, Seconds(Clock::now() - start));
}

// The store served by the real LibraryServer on a free loopback port, and a
// client that keeps its connection.
struct ServedLibrary {
  explicit ServedLibrary(reportlib::ReportStore& store)
      : server("127.0.0.1", 0,
               reportlib::RouteContext{"/Playtester1_HLClient_Entry.ASP", &store, &stats}),
        client("127.0.0.1", server.Start()) {
    client.set_keep_alive(true);
    client.set_read_timeout(120);
  }
  ServedLibrary(const ServedLibrary&) = delete;
  ServedLibrary& operator=(const ServedLibrary&) = delete;

  reportlib::LibraryStats stats;
  reportlib::LibraryServer server;
  httplib::Client client;
};

// Gets `target` `times` times, each timed in milliseconds (in the order
// made) into `ms`, the last answer's body into `body`. False, said on
// stderr, when an answer is missing or not 200; `ms` then holds fewer.
inline bool TimeRequests(httplib::Client& client, const std::string& target, int times,
                         std::vector<double>& ms, std::string& body) {
  for (int i = 0; i < times; ++i) {
    const auto begin = Clock::now();
    const auto answer = client.Get(target.c_str());
    ms.push_back(Seconds(Clock::now() - begin) * 1000);
    if (!answer || answer->status != 200) {
      std::fprintf(stderr, "%s: failed (%d)\n", target.c_str(), answer ? answer->status : 0);
      return false;
    }
    body = answer->body;
  }
  return true;
}

// The count a page shows in its <span id="matching">; `none` without one.
inline std::string MatchingOf(const std::string& page, const char* none) {
  static const std::string kStart = "<span id=\"matching\">";
  const size_t at = page.find(kStart);
  if (at == std::string::npos) return none;
  const size_t from = at + kStart.size();
  return page.substr(from, page.find('<', from) - from);
}

// The median of sorted times (the upper one of an even count).
inline double Median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

// The nearest-rank percentile of sorted times.
inline double Percentile(const std::vector<double>& sorted, int percent) {
  return sorted[(sorted.size() * percent + 99) / 100 - 1];
}

}  // namespace bench
