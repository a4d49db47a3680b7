// How fast the library brings an older file up to date: a file of reports
// stored before the search indexes and the groups (made as filter_bench
// makes its own, once, and kept), copied afresh for each run and opened with
// the real ReportStore, which indexes and then groups them in the
// background. Prints the reports a second of each pass, as a studio
// upgrading its library waits for them.
//
//   reindex_bench [--db FILE] [--reports N] [--repeat R]
//
// Keep the file on a real disk: every batch of the pass is a synced commit.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "store/sqlite/SqliteReportStore.h"
#include "library_bench_support.h"

using namespace bench;
using namespace reportlib;

namespace {

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!in || !out) {
    std::fprintf(stderr, "cannot copy %s to %s\n", from.c_str(), to.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options = StartBench(argc, argv, "reindex-bench.db", 1);
  options.reports = 100000;  // unless given
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--reports") options.reports = std::atol(argv[i + 1]);
  }
  FillOnce(options, FillOlderReports);
  const std::string work = options.db + ".work";
  for (int run = 0; run < options.repeat; ++run) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((work + suffix).c_str());
    CopyFile(options.db, work);
    const auto start = Clock::now();
    SqliteReportStore store(work);
    const double opened = Seconds(Clock::now() - start);
    // Polled rather than waited for: the moment the index pass ends is
    // when searches are whole again; the grouping pass follows it.
    auto indexed_at = Clock::now();
    int64_t indexed = 0;
    for (;;) {
      const IndexProgress progress = store.Progress();
      indexed = progress.done;
      if (progress.complete) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    indexed_at = Clock::now();
    store.WaitForIndex();
    const auto grouped_at = Clock::now();
    const double index_seconds = Seconds(indexed_at - start);
    const double group_seconds = Seconds(grouped_at - indexed_at);
    const int64_t grouped = store.GroupingProgress().done;
    std::printf(
        "run %d: opened in %.1f s; indexed %lld in %.1f s (%.0f reports/s);"
        " grouped %lld in %.1f s (%.0f reports/s)\n",
        run + 1, opened, static_cast<long long>(indexed), index_seconds,
        indexed / std::max(index_seconds, 1e-9), static_cast<long long>(grouped), group_seconds,
        grouped / std::max(group_seconds, 1e-9));
  }
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((work + suffix).c_str());
  return 0;
}
