// Cost of the report queue's changes against its length, with real files
// and real flushes to the disk. The files go to $GATEWAY_BENCH_DIR, else to
// the current directory: keep it on the disk the gateway would use (a tmpfs
// makes every flush free and the figures meaningless).
//   queue_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/DurableFile.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"

namespace {

namespace fs = std::filesystem;

// A report of typical size: a query-string fragment of about 120 bytes.
std::string Report(long index) {
  return "POST:Map=c1a0d&Pos=1024,-512,64&Severity=2&Text=door%20does%20not%20open%20after%20"
         "the%20third%20switch&Seq=" +
         std::to_string(index);
}

// A queue file of n entries, written directly, and the queue loaded from it.
class QueueOnDisk {
 public:
  explicit QueueOnDisk(long n) {
    const char* dir = std::getenv("GATEWAY_BENCH_DIR");
    path_ = (fs::path(dir ? dir : ".") / ("queue_bench_" + std::to_string(n) + ".qfi")).string();
    std::deque<std::string> entries;
    for (long i = 0; i < n; ++i) entries.push_back(Report(i));
    durable_file::Replace(path_, JoinQueueLines(entries));
  }
  ~QueueOnDisk() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void SetSizeLabel(benchmark::State& state, const TMessageQueue& queue) {
  state.counters["entries_at_end"] = queue.GetMessageCount();
}

void BM_AddMessage(benchmark::State& state) {
  QueueOnDisk file(state.range(0));
  TMessageQueue queue(file.path());
  long i = 0;
  for (auto _ : state) queue.AddMessage(Report(i++));
  SetSizeLabel(state, queue);
}

void BM_NextMessageIsPrepped(benchmark::State& state) {
  QueueOnDisk file(state.range(0) + 1);
  TMessageQueue queue(file.path());
  const std::string prepped =
      "PREPPED:{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}|VerifyKey={0F1E2D3C-4B5A-6978-8796-"
      "A5B4C3D2E1F0}&vLastName=doe&vFirstName=jane&vEmailAddress=jane@example.org&" +
      Report(0).substr(5);
  for (auto _ : state) queue.NextMessageIsPrepped(prepped);
  SetSizeLabel(state, queue);
}

// Keeps the length steady: each removed entry is added back outside the timing.
void BM_RemoveNextMessage(benchmark::State& state) {
  QueueOnDisk file(state.range(0) + 1);
  TMessageQueue queue(file.path());
  long i = 0;
  for (auto _ : state) {
    queue.RemoveNextMessage();
    state.PauseTiming();
    queue.AddMessage(Report(i++));
    state.ResumeTiming();
  }
  SetSizeLabel(state, queue);
}

// Start-up: reading the file once.
void BM_LoadQueueFile(benchmark::State& state) {
  QueueOnDisk file(state.range(0));
  for (auto _ : state) {
    TMessageQueue queue(file.path());
    benchmark::DoNotOptimize(queue.GetMessageCount());
  }
}

#define QUEUE_SIZES Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_AddMessage)->QUEUE_SIZES->UseRealTime();
BENCHMARK(BM_NextMessageIsPrepped)->QUEUE_SIZES->UseRealTime();
BENCHMARK(BM_RemoveNextMessage)->QUEUE_SIZES->UseRealTime();
BENCHMARK(BM_LoadQueueFile)->QUEUE_SIZES->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
