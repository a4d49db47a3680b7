// What a tester lead waits for: the report page of the reference library with
// a filter, at a million reports. Fills a database once (kept for the next
// run), opens it with the real ReportStore (which builds its search indexes
// the first time, as at a library's start on an older file), serves it with the
// real LibraryServer on loopback and times whole page requests, filters
// and charts included, over one kept-alive connection.
//
//   filter_bench [--db FILE | --database postgresql://...] [--reports N] [--repeat R]
//                [--firsts F]
//
// Keep the file on a real disk; it takes about 1 GB at a million reports.
// With --database the same reports are filled (once: an empty database) into
// PostgreSQL and read through the PostgreSQL store; a server of its own:
//   folder=$(library/tests/pg_server.py start | sed -n 1p)
//   filter_bench --database $(library/tests/pg_server.py createdb $folder filter) --reports N
//   library/tests/pg_server.py stop $folder
#include <sys/resource.h>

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

// The i-th page of a case's kind with other values than its own target's
// (another map, word, build, playtester or days): a first request, since no
// page of the run asks for the same set twice.
using Other = std::string (*)(int i);

struct Case {
  const char* what;
  const char* target;  // asked `repeat` times: its first request reads the set, the rest may find it kept
  Other other;
  bool scan = false;  // looks at every report: timed a quarter as often
};

// printf into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The date `n` days after 2026-01-01 (the filled reports' 60 days).
std::string Day(int n) {
  static const int kMonthDays[] = {31, 28, 31};
  int month = 0;
  while (month < 2 && n >= kMonthDays[month]) n -= kMonthDays[month++];
  return Format("2026-%02d-%02d", month + 1, n + 1);
}

// "from=...&to=..." for `days` days from the n-th.
std::string Days(int n, int days) {
  return "from=" + Day(n) + "&to=" + Day(n + days - 1);
}

// Words of the notes, and which note (0 to 4) each is in: note n is in the
// reports of maps c{n}a0, c{n+5}a0, ... and of playtesters pat{n}, pat{n+5}, ...
// Each note is in a fifth of the reports ("through" is the targets').
struct NoteWord {
  const char* word;
  int note;
};
const NoteWord kNoteWords[] = {{"floor", 1},   {"stuck", 0}, {"door", 0},  {"texture", 2},
                               {"missing", 2}, {"sound", 4}, {"loops", 4}, {"idle", 3},
                               {"fell", 1}};
constexpr int kNoteWordCount = sizeof kNoteWords / sizeof *kNoteWords;
const NoteWord& NoteWordOf(int i) { return kNoteWords[i % kNoteWordCount]; }
// Other broad texts: a playtester number (a fifth of the reports and more)
// or a build (a quarter), typed as text.
const char* const kOtherTexts[] = {"tester1",    "tester2",    "tester3",    "tester4",
                                   "vBuild%3D1.0", "vBuild%3D1.2", "vBuild%3D1.3", "vBuild%3D1.1"};
constexpr int kOtherTextCount = sizeof kOtherTexts / sizeof *kOtherTexts;

// Maps c2a0.. (c1a0 is the targets').
int MapOf(int i) { return 2 + i % 18; }

// The CPU time the process has used (the library's threads and the
// client's), ms: what a request costs whatever else the machine runs.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Times one request, adding its wall time to `ms` and its CPU time to `cpu`.
bool TimeFirst(httplib::Client& client, const std::string& target, std::vector<double>& ms,
               std::vector<double>& cpu, std::string& body) {
  const double before = ProcessCpuMs();
  if (!TimeRequests(client, target, 1, ms, body)) return false;
  cpu.push_back(ProcessCpuMs() - before);
  return true;
}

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

  // Page 100 and a map with a day ask for other values than page 1 and the
  // map alone, so that their first requests read their sets too.
  const Case cases[] = {
      {"one map (field is)", "/?field=vMap&value=c1a0",
       [](int i) { return Format("/?field=vMap&value=c%da0", MapOf(i)); }},
      {"one map, page 100", "/?field=vMap&value=c1a0&page=100",
       [](int i) { return Format("/?field=vMap&value=c%da0&page=100", MapOf(i + 9)); }},
      {"one map, one playtester", "/?field=vMap&value=c1a0&who=tester7",
       // A tester whose reports are on that map: 10 000 matches.
       [](int i) {
         return Format("/?field=vMap&value=c%da0&who=tester%d", MapOf(i), 30 + MapOf(i) % 10);
       }},
      {"one map, one day", "/?field=vMap&value=c1a0&from=2026-01-20&to=2026-01-20",
       [](int i) { return Format("/?field=vMap&value=c%da0&", MapOf(i)) + Days(30 + i, 1); }},
      // Every report of a map has the same build: 50 000 matches each.
      {"two fields", "/?field=vMap&value=c1a0&field=vBuild&value=1.1",
       [](int i) {
         return Format("/?field=vMap&value=c%da0&field=vBuild&value=1.%d", MapOf(i), MapOf(i) % 4);
       }},
      {"one day", "/?from=2026-01-20&to=2026-01-20",
       [](int i) { return "/?" + Days(40 + i, 1); }},
      {"one week", "/?from=2026-01-20&to=2026-01-26",
       [](int i) { return "/?" + Days(27 + 3 * i, 7); }},
      {"one month", "/?from=2026-01-01&to=2026-01-31",
       [](int i) { return "/?" + Days(1 + 3 * i, 31); }},
      {"field contains", "/?field=vNote&match=has&value=stuck",
       [](int i) {
         return std::string("/?field=vNote&match=has&value=") + NoteWordOf(i + 2).word;
       },
       true},
      {"field contains, one week",
       "/?field=vNote&match=has&value=stuck&from=2026-01-20&to=2026-01-26",
       [](int i) {
         return std::string("/?field=vNote&match=has&value=") + NoteWordOf(i).word + "&" +
                Days(2 + 5 * i, 7);
       },
       true},
      {"one playtester (contains)", "/?who=pat7%40",
       [](int i) { return Format("/?who=pat%d%%40", 8 + i); }, true},
      {"one playtester, page 100", "/?who=pat7%40&page=100",
       [](int i) { return Format("/?who=pat%d%%40&page=100", 30 + i); }, true},
      {"text anywhere", "/?text=through",
       [](int i) { return std::string("/?text=") + NoteWordOf(i).word; }, true},
      {"text anywhere, page 100", "/?text=through&page=100",
       [](int i) {
         return std::string("/?text=") + kOtherTexts[i % kOtherTextCount] + "&page=100";
       },
       true},
      {"text and map", "/?text=through&field=vMap&value=c1a0",
       // A map whose reports hold that note: 50 000 matches.
       [](int i) {
         const NoteWord& word = NoteWordOf(i);
         return Format("/?text=%s&field=vMap&value=c%da0", word.word, word.note + 5 * (1 + i % 3));
       },
       true},
      {"text, playtester, week", "/?text=stuck&who=pat7%40&from=2026-01-20&to=2026-01-26",
       // A playtester whose reports hold that note.
       [](int i) {
         const NoteWord& word = NoteWordOf(i);
         return Format("/?text=%s&who=pat%d%%40&", word.word, 10 + word.note + 5 * (i % 8)) +
                Days(3 * i, 7);
       },
       true},
      // Nothing is kept for these: every request counts from the count tables.
      {"no filter", "/", [](int i) { return Format("/?page=%d", 2 + i); }, true},
      {"no filter, oldest first", "/?order=oldest",
       [](int i) { return Format("/?order=oldest&page=%d", 2 + i); }, true},
  };
  // A page's first request reads its set; the ones after it may find the
  // set kept by the store (ReportStore::Look) until a report comes or goes.
  // "first" is the target's first request and those of `--firsts` pages of
  // the same kind with other values; the median and p99 after it are the
  // target's own requests.
  // "first cpu" is the median CPU time of the same first requests.
  std::printf("\n%-28s %9s %12s %12s %12s %9s %9s %9s\n", "page", "matching", "first median",
              "first p99", "first cpu", "median", "p99", "max");
  for (const Case& c : cases) {
    std::vector<double> times;
    std::vector<double> first_cpu;
    std::string body;
    const int times_run = c.scan ? std::max(3, options.repeat / 4) : options.repeat;
    if (!TimeFirst(library.client, c.target, times, first_cpu, body) ||
        !TimeRequests(library.client, c.target, times_run - 1, times, body)) {
      continue;
    }
    std::vector<double> firsts{times.front()};
    for (int i = 0; i < options.firsts; ++i) {
      std::vector<double> first;
      std::string other_body;
      if (!TimeFirst(library.client, c.other(i), first, first_cpu, other_body)) break;
      firsts.push_back(first.front());
    }
    std::sort(times.begin(), times.end());
    std::sort(firsts.begin(), firsts.end());
    std::sort(first_cpu.begin(), first_cpu.end());
    std::printf("%-28s %9s %9.1f ms %9.1f ms %9.1f ms %6.1f ms %6.1f ms %6.1f ms\n", c.what,
                MatchingOf(body, "?").c_str(), Median(firsts), Percentile(firsts, 99),
                Median(first_cpu), Median(times), Percentile(times, 99), times.back());
  }
  return 0;
}
