// game_loop: a game's main loop in miniature. The loop runs every frame, but
// posts a report only on an event: here a checkpoint every --event-every
// frames, built from fields, with what Post() cost the frame measured. At
// the end it flushes, as a game does at shutdown, and prints the cost, the
// pace and what became of the reports.
//
// The pace: the gateway uploads one report per 5 s per playtester (720 an
// hour), however many are waiting. A game that posts faster on average only
// fills the gateway's queue (a report every frame at 60 fps queues in two
// minutes what takes ten hours to upload). So post on events (a checkpoint,
// a bug marked, a level ended), never every frame. The default here is one
// checkpoint per 5 s of frames: the gateway's own pace.
//
//   game_loop [--frames N] [--fps F] [--event-every K] [--tag TEXT]
//
// Exit code: 0 when every report reached the gateway, 1 otherwise.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZarnicClient.h"
#include "ZarnicReport.h"

namespace {

// The gateway's sustained upload rate per playtester.
constexpr int kGatewaySecondsPerReport = 5;
constexpr int kGatewayReportsPerHour = 3600 / kGatewaySecondsPerReport;  // 720

struct Options {
  int frames = 1800;
  int fps = 60;
  int event_every = 0;  // frames between checkpoints; 0: kGatewaySecondsPerReport of frames
  std::string tag = "game-loop";
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) options.frames = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--fps") == 0) options.fps = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--event-every") == 0) {
      options.event_every = std::max(1, std::atoi(argv[i + 1]));
    }
    if (std::strcmp(argv[i], "--tag") == 0) options.tag = argv[i + 1];
  }
  if (options.event_every == 0) options.event_every = options.fps * kGatewaySecondsPerReport;
  return options;
}

double Microseconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  // Post() needs nothing of this thread: the client's worker has its own
  // COM apartment.
  zarnic::Client gateway;
  std::vector<LONGLONG> costs;
  int events = 0;
  const DWORD frame_ms = 1000 / static_cast<DWORD>(options.fps);
  const DWORD loop_start = GetTickCount();
  for (int frame = 1; frame <= options.frames; ++frame) {
    const DWORD frame_start = GetTickCount();
    if (frame % options.event_every == 0) {
      // A checkpoint reached: what a level designer wants to know of it.
      ++events;
      const std::string report = zarnic::ReportBuilder()
                                     .Add("vReport", options.tag + "-" + std::to_string(events))
                                     .Add("vMap", "c1a0")
                                     .Add("vFrame", frame)
                                     .Add("vX", 12.5 + events)
                                     .Add("vNote", "door & key: stuck")
                                     .Text();
      const LONGLONG before = Now();
      gateway.Post(report);
      costs.push_back(Now() - before);
    }
    // The rest of the frame.
    const DWORD spent = GetTickCount() - frame_start;
    if (spent < frame_ms) Sleep(frame_ms - spent);
  }
  const double hours = std::max<DWORD>(1, GetTickCount() - loop_start) / 3600000.0;

  // Shutdown: give the worker a bounded time to hand over what is left.
  const bool flushed = gateway.Flush(std::chrono::seconds(30));
  const zarnic::PostCounts counts = gateway.Counts();
  std::printf("%d frames, %d checkpoints posted: %.0f reports an hour (the gateway uploads %d)\n",
              options.frames, events, events / hours, kGatewayReportsPerHour);
  if (!costs.empty()) {
    std::sort(costs.begin(), costs.end());
    std::printf("Post() cost: p50 %.1f us, p99 %.1f us, max %.1f us\n",
                Microseconds(costs[costs.size() / 2]), Microseconds(costs[costs.size() * 99 / 100]),
                Microseconds(costs.back()));
  }
  std::printf(
      "reports: %llu posted, %llu delivered, %llu dropped, %llu refused, %llu in doubt, %llu "
      "waiting\n",
      static_cast<unsigned long long>(counts.posted),
      static_cast<unsigned long long>(counts.delivered),
      static_cast<unsigned long long>(counts.dropped),
      static_cast<unsigned long long>(counts.refused),
      static_cast<unsigned long long>(counts.in_doubt),
      static_cast<unsigned long long>(counts.waiting));
  if (counts.refused > 0) {
    std::printf("last refusal: 0x%08lX %s\n", static_cast<unsigned long>(counts.last_refusal.hr),
                counts.last_refusal.description.c_str());
  }
  if (!flushed && counts.last_failure.hr != 0) {
    std::printf("last failure: 0x%08lX %s\n", static_cast<unsigned long>(counts.last_failure.hr),
                counts.last_failure.description.c_str());
  }
  return flushed && counts.delivered == static_cast<unsigned long long>(events) ? 0 : 1;
}
