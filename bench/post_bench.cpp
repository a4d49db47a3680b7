// post_bench: what one report costs the calling thread with the kit's client,
// Post() against Send(), while the gateway uploads to the reference library.
// A Windows program run under Wine by bench/post-bench, which starts the
// library; it starts its own copy of the gateway as the end-to-end tests do.
//
// Each phase runs a game-like loop: one report per round, a short sleep
// between rounds (the rest of the frame). Post() rounds never wait for the
// gateway; Send() rounds wait for the gateway's disk write, and for its GUI
// thread whenever an upload step runs there. Figures, not assertions.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ZarnicClient.h"
#include "ZarnicReport.h"
#include "support/ComClient.h"
#include "support/Gateway.h"
#include "upload_library.h"

namespace {

struct Figures {
  double p50_us, p99_us, max_us;
};

double Microseconds(LONGLONG ticks) {
  static const double frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  return static_cast<double>(ticks) * 1e6 / frequency;
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

Figures Summarise(std::vector<LONGLONG> costs) {
  std::sort(costs.begin(), costs.end());
  return {Microseconds(costs[costs.size() / 2]), Microseconds(costs[costs.size() * 99 / 100]),
          Microseconds(costs.back())};
}

std::string Report(const char* phase, int round) {
  return zarnic::ReportBuilder()
      .Add("vReport", std::string("bench-") + phase + "-" + std::to_string(round))
      .Add("vMap", "c1a0")
      .Add("vX", 1024.25 + round)
      .Add("vY", -77.5)
      .Add("vNote", "frame report: door & key stuck")
      .Text();
}

// One report per round, built before the clock starts: only the call counts.
template <typename Call>
std::vector<LONGLONG> Rounds(const char* phase, int rounds, DWORD frame_ms, Call call) {
  std::vector<LONGLONG> costs;
  costs.reserve(static_cast<size_t>(rounds));
  for (int round = 0; round < rounds; ++round) {
    const std::string report = Report(phase, round);
    const LONGLONG before = Now();
    call(report);
    costs.push_back(Now() - before);
    Sleep(frame_ms);  // the rest of the frame
  }
  return costs;
}

int Argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int post_rounds = Argument(argc, argv, "--posts", 3000);
  const int send_rounds = Argument(argc, argv, "--sends", 1000);
  // A report every 10 ms: more than a game sends, less than the gateway takes.
  const DWORD frame_ms = static_cast<DWORD>(Argument(argc, argv, "--frame-ms", 10));
  e2e::ReferenceLibrary library;
  if (!library.Available()) {
    std::fprintf(stderr, "post_bench: run it through bench/post-bench (it needs a library)\n");
    return 2;
  }
  e2e::GatewayCopy gateway(L"post bench", library.PageUrl());
  gateway.UseRealTimings();  // the real program's pace, not a test copy's
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  if (gateway.RunToEnd({L"/RegServer"}).exit_code != 0 || !gateway.Start() ||
      gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()) == nullptr) {
    std::fprintf(stderr, "post_bench: the gateway did not start\n");
    return 2;
  }
  e2e::ComApartment com;  // Send() runs on this thread
  zarnic::Client client;
  // Warm up: the first Send() binds this thread's connection, once the
  // gateway takes reports.
  const DWORD start = GetTickCount();
  while (!client.Send(Report("warm", 0)).ok() && GetTickCount() - start < 20000) Sleep(100);
  client.Post(Report("warm", 1));
  client.Flush(std::chrono::seconds(20));

  const long stored_before = library.Stats()["stored"];
  const DWORD post_start = GetTickCount();
  std::uint64_t most_waiting = 0;
  int round = 0;
  const Figures post =
      Summarise(Rounds("post", post_rounds, frame_ms, [&](const std::string& report) {
        client.Post(report);
        if (++round % 100 == 0) most_waiting = std::max(most_waiting, client.Counts().waiting);
      }));
  const bool flushed = client.Flush(std::chrono::seconds(120));
  const DWORD send_start = GetTickCount();
  int send_failures = 0;
  const Figures send =
      Summarise(Rounds("send", send_rounds, frame_ms, [&](const std::string& report) {
        if (!client.Send(report).ok()) ++send_failures;
      }));
  const DWORD end = GetTickCount();
  const long uploaded = library.Stats()["stored"] - stored_before;
  const zarnic::PostCounts counts = client.Counts();

  std::printf("What one report costs the calling thread (microseconds), gateway uploading:\n");
  std::printf("  %-6s %7s %9s %9s %9s\n", "", "reports", "p50", "p99", "max");
  std::printf("  %-6s %7d %9.1f %9.1f %9.1f\n", "Post", post_rounds, post.p50_us, post.p99_us,
              post.max_us);
  std::printf("  %-6s %7d %9.1f %9.1f %9.1f\n", "Send", send_rounds, send.p50_us, send.p99_us,
              send.max_us);
  std::printf("Send p99 / Post p99: %.0fx (goal: Post p99 under 50 us, at least 20x below Send)\n",
              send.p99_us / post.p99_us);
  std::printf("Post phase %.1f s, Send phase %.1f s; the library stored %ld reports meanwhile\n",
              (send_start - post_start) / 1000.0, (end - send_start) / 1000.0, uploaded);
  std::printf(
      "Post counts: %llu posted, %llu delivered, %llu dropped, %llu refused%s; at most %llu "
      "waiting; Send failures: %d\n",
      static_cast<unsigned long long>(counts.posted),
      static_cast<unsigned long long>(counts.delivered),
      static_cast<unsigned long long>(counts.dropped),
      static_cast<unsigned long long>(counts.refused), flushed ? "" : " (not flushed)",
      static_cast<unsigned long long>(most_waiting), send_failures);
  if (counts.last_failure.hr != 0) {
    std::printf("last failure of a post: 0x%08lX %s (%s)\n",
                static_cast<unsigned long>(counts.last_failure.hr),
                counts.last_failure.description.c_str(),
                zarnic::VerdictName(counts.last_failure.verdict));
  }
  return 0;
}
