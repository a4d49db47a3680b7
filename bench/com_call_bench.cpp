// com_call_bench: how long a game's COM call (SendString1) waits while the
// gateway uploads. A Windows program run under Wine by bench/com-call-bench,
// which starts the reference library; each phase starts its own copy of the
// gateway as the end-to-end tests do.
//
// Phases: calls back to back with uploads off (what a call costs), then one
// call every --period-ms on a fixed schedule (a slow call does not push the
// next ones back) for --seconds, uploads off (the library URL names a closed
// port, so no request is answered and the queue never changes) and on (the
// reference library), at an empty queue and at --entries entries. --rounds
// rounds, the phases alternating uploads off and on, so that the machine's
// load falls on both alike; with --other-program (another build's
// Zarnic_PRJ.exe, a Windows path) every phase runs that build too, right
// beside this one's.
//
// A tick is seen from outside: the gateway's folder is watched for what a
// tick writes (the answer record in LastAnswer\, the queue's temporary file
// and its rename), and the changes of one tick, less than a second apart,
// make its window. Inside, the gateway's step trace (core/StepTrace.h, asked
// for by the file beside the program) tells each step's time and, lined up
// with the calls over the period, where their time went. Figures, not
// assertions.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/StepTrace.h"
#include "support/ComClient.h"
#include "support/Gateway.h"
#include "upload_library.h"

namespace {

// Times are nanoseconds on the steady clock, which the gateway's step trace
// (core/StepTrace.h) reads too: the two line up.
double Milliseconds(LONGLONG nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

LONGLONG Now() { return step_trace::Now(); }

LONGLONG Ticks(double milliseconds) { return static_cast<LONGLONG>(milliseconds * 1e6); }

// The moments at which a tick wrote something in the gateway's folder.
class TickWatch {
 public:
  explicit TickWatch(const std::wstring& folder)
      : folder_(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                            nullptr)) {
    if (folder_ != INVALID_HANDLE_VALUE) thread_ = std::thread([this] { Run(); });
  }
  ~TickWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (folder_ != INVALID_HANDLE_VALUE) CloseHandle(folder_);
  }

  // The windows of the ticks seen: [first change - lead, last change + tail].
  std::vector<std::pair<LONGLONG, LONGLONG>> Windows(double lead_ms, double tail_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<LONGLONG, LONGLONG>> windows;
    for (LONGLONG moment : moments_) {
      if (windows.empty() || moment - windows.back().second > Ticks(1000)) {
        windows.push_back({moment, moment});
      } else {
        windows.back().second = moment;
      }
    }
    for (auto& window : windows) {
      window.first -= Ticks(lead_ms);
      window.second += Ticks(tail_ms);
    }
    return windows;
  }

 private:
  void Run() {
    alignas(DWORD) char buffer[16384];
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    while (!stop_) {
      ResetEvent(overlapped.hEvent);
      if (!ReadDirectoryChangesW(folder_, buffer, sizeof buffer, TRUE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                     FILE_NOTIFY_CHANGE_SIZE,
                                 nullptr, &overlapped, nullptr)) {
        break;
      }
      // Woken now and then to see whether the phase is over.
      while (!stop_ && WaitForSingleObject(overlapped.hEvent, 100) == WAIT_TIMEOUT) {
      }
      DWORD size = 0;
      if (stop_) {
        CancelIo(folder_);
        GetOverlappedResult(folder_, &overlapped, &size, TRUE);
        break;
      }
      const LONGLONG now = Now();
      if (!GetOverlappedResult(folder_, &overlapped, &size, FALSE)) break;
      for (DWORD at = 0; at < size;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        // The calls' own appends change only the queue file itself.
        const bool tick = name.find(L"LastAnswer") == 0 ||
                          name.find(L".tmp") != std::wstring::npos ||

                          info->Action == FILE_ACTION_RENAMED_NEW_NAME;
        if (tick) {
          std::lock_guard<std::mutex> lock(mutex_);
          moments_.push_back(now);
        }
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    CloseHandle(overlapped.hEvent);
  }

  HANDLE folder_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<LONGLONG> moments_;
};

struct Call {
  LONGLONG start, end;
  HRESULT result;
};

struct TraceRecord {
  std::string step;
  LONGLONG begin, end;
  double Ms() const { return Milliseconds(end - begin); }
};

std::vector<TraceRecord> ReadTrace(const std::wstring& path) {
  std::vector<TraceRecord> records;
  std::istringstream lines(e2e::ReadFileBytes(path));
  TraceRecord record;
  while (lines >> record.step >> record.begin >> record.end) records.push_back(record);
  return records;
}

// The figures of one phase; costs of every call, for pooling rounds.
struct PhaseFigures {
  std::vector<double> costs;
  int failed = 0, over = 0, over_in_tick = 0, ticks = 0;
  int in_tick = 0;  // calls that overlap a tick's window, slow or not
  long stored = 0;
  // From the gateway's trace: each step's durations, and where the time of
  // the calls over the period went (summed milliseconds per cause).
  std::map<std::string, std::vector<double>> steps;
  std::map<std::string, double> slow_causes;
  int slow_traced = 0;
};

double Percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

bool Overlaps(const TraceRecord& record, LONGLONG begin, LONGLONG end) {
  return record.begin < end && record.end > begin;
}

// Where a slow call's time went, from the records that overlap it: the time
// before the server took the call up (COM's dispatch, or the GUI thread
// busy with something else), the server's own steps, and what the upload
// worker did meanwhile.
void Attribute(const Call& call, const std::vector<TraceRecord>& trace, PhaseFigures& figures) {
  const TraceRecord* server = nullptr;
  for (const TraceRecord& record : trace) {
    if (record.step == "call" && record.begin >= call.start && record.end <= call.end) {
      server = &record;
      break;
    }
  }
  if (server == nullptr) return;
  ++figures.slow_traced;
  auto& causes = figures.slow_causes;
  const double total = Milliseconds(call.end - call.start);
  double accounted = server->Ms();
  causes["outside the server's call"] += total - server->Ms();
  for (const TraceRecord& record : trace) {
    if (!Overlaps(record, call.start, call.end)) continue;
    const std::string& step = record.step;
    if (step == "gui-posted" || step == "timer") {
      if (record.end <= server->begin)
        causes["  of it: GUI thread busy with " + step] += record.Ms();
    } else if (Overlaps(record, server->begin, server->end) &&
               (step == "call-convert" || step == "call-checks" || step == "queue-lock-wait" ||
                step.rfind("append-", 0) == 0)) {
      causes["server: " + step] += record.Ms();
      accounted -= record.Ms();
    } else if (step.rfind("rewrite-", 0) == 0) {
      causes["  worker meanwhile: " + step] +=
          Milliseconds(std::min(record.end, call.end) - std::max(record.begin, call.start));
    }
  }
  causes["server: rest"] += accounted;
}

std::string FillEntry(int n) {
  // About 130 bytes, like the reports of queue_bench.
  std::string entry = "POST:vReport=bench-fill-" + std::to_string(n) +
                      "&vMap=c1a0&vX=1024.25&vY=-77.5&vNote=frame+report%3A+door+and+key+stuck";
  entry.resize(130, 'x');
  return entry + "\r\n";
}

PhaseFigures RunPhase(const std::wstring& name, const std::wstring& program,
                      const std::string& library_url, int entries, int seconds, int period_ms,
                      bool back_to_back, e2e::ReferenceLibrary* library) {
  PhaseFigures figures;
  e2e::GatewayCopy gateway(L"com bench " + name, library_url);
  if (!program.empty()) CopyFileW(program.c_str(), gateway.Program().c_str(), FALSE);
  gateway.UseRealTimings();  // the real program's pace, not a test copy's
  const std::wstring trace_file =
      gateway.Folder() + L"\\" +
      std::wstring(step_trace::kTraceFileName,
                   step_trace::kTraceFileName + strlen(step_trace::kTraceFileName));
  e2e::WriteFileBytes(trace_file, "");  // asks the gateway for its trace
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library_url));
  if (entries > 0) {
    std::string queue;
    queue.reserve(static_cast<size_t>(entries) * 132);
    for (int n = 0; n < entries; ++n) queue += FillEntry(n);
    e2e::WriteFileBytes(gateway.QueueFile(), queue);
  }
  if (gateway.RunToEnd({L"/RegServer"}).exit_code != 0 || !gateway.Start() ||
      gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()) == nullptr) {
    std::fprintf(stderr, "com_call_bench: the gateway did not start (%ls)\n", name.c_str());
    return figures;
  }
  TComPtr<IZarnic> zarnic;
  if (e2e::CreateZarnic(zarnic) != S_OK) {
    std::fprintf(stderr, "com_call_bench: no Zarnic object (%ls)\n", name.c_str());
    return figures;
  }
  // Warm up: the first calls bind the connection and open the queue.
  for (int i = 0; i < 20; ++i) e2e::Send(zarnic.get(), L"vReport=bench-warm&vMap=c1a0");
  const long stored_before = library != nullptr ? library->Stats()["stored"] : 0;

  TickWatch watch(gateway.Folder());
  std::vector<Call> calls;
  const int count = back_to_back ? seconds : seconds * 1000 / period_ms;
  calls.reserve(static_cast<size_t>(count));
  const LONGLONG begin = Now();
  for (int i = 0; i < count; ++i) {
    const LONGLONG due = begin + Ticks(static_cast<double>(i) * period_ms);
    while (!back_to_back && Now() < due) {
      const double left = Milliseconds(due - Now());
      if (left > 2) Sleep(static_cast<DWORD>(left - 1));
    }
    const std::wstring report = L"vReport=bench-" + std::to_wstring(i) + L"&vMap=c1a0";
    Call call;
    call.start = Now();
    call.result = e2e::Send(zarnic.get(), report);
    call.end = Now();
    calls.push_back(call);
  }
  Sleep(500);  // the last tick's writes reach the watch
  const auto windows = watch.Windows(/*lead_ms=*/50, /*tail_ms=*/20);
  if (library != nullptr) figures.stored = library->Stats()["stored"] - stored_before;
  zarnic.reset();
  gateway.StopAll();
  std::vector<TraceRecord> trace = ReadTrace(trace_file);
  const LONGLONG first = calls.empty() ? 0 : calls.front().start;
  for (const TraceRecord& record : trace) {
    if (record.begin >= first) figures.steps[record.step].push_back(record.Ms());
  }

  for (const Call& call : calls) {
    const double cost = Milliseconds(call.end - call.start);
    figures.costs.push_back(cost);
    if (call.result != S_OK) ++figures.failed;
    bool in_tick = false;
    for (const auto& window : windows) {
      if (call.start <= window.second && call.end >= window.first) in_tick = true;
    }
    figures.in_tick += in_tick ? 1 : 0;
    if (cost <= period_ms) continue;
    ++figures.over;
    figures.over_in_tick += in_tick ? 1 : 0;
    Attribute(call, trace, figures);
  }
  figures.ticks = static_cast<int>(windows.size());
  return figures;
}

void Pool(PhaseFigures& into, const PhaseFigures& from) {
  into.costs.insert(into.costs.end(), from.costs.begin(), from.costs.end());
  into.failed += from.failed;
  into.over += from.over;
  into.over_in_tick += from.over_in_tick;
  into.ticks += from.ticks;
  into.in_tick += from.in_tick;
  into.stored += from.stored;
  for (const auto& [step, values] : from.steps) {
    into.steps[step].insert(into.steps[step].end(), values.begin(), values.end());
  }
  for (const auto& [cause, ms] : from.slow_causes) into.slow_causes[cause] += ms;
  into.slow_traced += from.slow_traced;
}

int Argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

std::wstring TextArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) {
      const std::string value = argv[i + 1];
      return std::wstring(value.begin(), value.end());
    }
  }
  return std::wstring();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = Argument(argc, argv, "--seconds", 30);
  const int period_ms = Argument(argc, argv, "--period-ms", 16);
  const int entries = Argument(argc, argv, "--entries", 28000);
  const int rounds = Argument(argc, argv, "--rounds", 2);
  const int back_to_back_calls = Argument(argc, argv, "--back-to-back", 2000);
  // Another build of the gateway (a Windows path), run in every phase beside
  // this build's, in the same rounds: before and after under the same load.
  const std::wstring other = TextArgument(argc, argv, "--other-program");
  e2e::ReferenceLibrary library;
  if (!library.Available()) {
    std::fprintf(stderr,
                 "com_call_bench: run it through bench/com-call-bench (it needs a library)\n");
    return 2;
  }
  e2e::ComApartment com;
  struct Program {
    const char* name;
    std::wstring path;  // empty: this build's
  };
  std::vector<Program> programs = {{"this", L""}};
  if (!other.empty()) programs.insert(programs.begin(), Program{"other", other});
  struct Phase {
    std::string name;
    bool uploads;
    int entries;
    bool back_to_back;
  };
  const Phase phases[] = {{"b2b off", false, 0, true},
                          {"off empty", false, 0, false},
                          {"on empty", true, 0, false},
                          {"off full", false, entries, false},
                          {"on full", true, entries, false}};
  const int kPhases = sizeof phases / sizeof phases[0];
  // figures[program][phase], pooled over the rounds. Within a round the
  // phases alternate uploads off and on, and the programs alternate within
  // each phase, so that the machine's load falls on all alike.
  std::vector<std::vector<PhaseFigures>> figures(programs.size(),
                                                 std::vector<PhaseFigures>(kPhases));
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < kPhases; ++p) {
      for (size_t k = 0; k < programs.size(); ++k) {
        const size_t which = round % 2 == 0 ? k : programs.size() - 1 - k;
        const Phase& phase = phases[p];
        const std::wstring name(phase.name.begin(), phase.name.end());
        const PhaseFigures one =
            RunPhase(name, programs[which].path,
                     phase.uploads ? library.PageUrl() : e2e::kUnreachableLibraryUrl, phase.entries,
                     phase.back_to_back ? back_to_back_calls : seconds, period_ms,
                     phase.back_to_back, phase.uploads ? &library : nullptr);
        Pool(figures[which][p], one);
        std::fprintf(stderr, "round %d, %s, %s: %zu calls, p50 %.2f ms\n", round + 1,
                     programs[which].name, phase.name.c_str(), one.costs.size(),
                     Percentile(one.costs, 50));
      }
    }
  }

  std::printf(
      "SendString1: one call every %d ms for %d s per phase, %d rounds; b2b: %d calls "
      "back to back (milliseconds)\n",
      period_ms, seconds, rounds, back_to_back_calls);
  std::printf("  %-6s %-10s %7s %6s %6s %7s %7s %7s %6s %8s %6s\n", "build", "phase", "entries",
              "calls", "failed", "p50", "p99", "max", ">16ms", "in tick", "ticks");
  for (size_t k = 0; k < programs.size(); ++k) {
    for (int p = 0; p < kPhases; ++p) {
      const PhaseFigures& f = figures[k][p];
      std::printf("  %-6s %-10s %7d %6zu %6d %7.2f %7.2f %7.2f %6d %8d %6d\n", programs[k].name,
                  phases[p].name.c_str(), phases[p].entries, f.costs.size(), f.failed,
                  Percentile(f.costs, 50), Percentile(f.costs, 99), Percentile(f.costs, 100),
                  phases[p].back_to_back ? 0 : f.over, f.over_in_tick, f.ticks);
    }
    for (int p = 1; p + 1 < kPhases; p += 2) {
      const PhaseFigures& off = figures[k][p];
      const PhaseFigures& on = figures[k][p + 1];
      const double off_p99 = Percentile(off.costs, 99);
      std::printf(
          "  %s, at %d entries: p99 uploads on / off = %.2fx; calls over %d ms in a "
          "tick: %.2f per tick; the library stored %ld reports\n",
          programs[k].name, phases[p].entries,
          off_p99 > 0 ? Percentile(on.costs, 99) / off_p99 : 0.0, period_ms,
          on.ticks > 0 ? static_cast<double>(on.over_in_tick) / on.ticks : 0.0, on.stored);
      // The load makes calls slow at any moment: what a tick adds is the
      // share of slow calls inside its window against the share outside.
      const int outside = static_cast<int>(on.costs.size()) - on.in_tick;
      std::printf(
          "    calls over %d ms: %.1f%% of %d inside ticks' windows, %.1f%% of %d outside\n",
          period_ms, on.in_tick > 0 ? 100.0 * on.over_in_tick / on.in_tick : 0.0, on.in_tick,
          outside > 0 ? 100.0 * (on.over - on.over_in_tick) / outside : 0.0, outside);
    }
  }
  // Inside the gateway (this build's trace; a build without it shows none).
  for (size_t k = 0; k < programs.size(); ++k) {
    for (int p = 0; p < kPhases; ++p) {
      const PhaseFigures& f = figures[k][p];
      if (f.steps.empty()) continue;
      std::printf("%s, %s: steps inside the gateway (count, p50, p99, max in ms)\n",
                  programs[k].name, phases[p].name.c_str());
      for (const auto& [step, values] : f.steps) {
        std::printf("    %-16s %7zu %8.3f %8.3f %8.2f\n", step.c_str(), values.size(),
                    Percentile(values, 50), Percentile(values, 99), Percentile(values, 100));
      }
      if (phases[p].back_to_back) {
        // What a server that only appended and flushed would cost a client:
        // this call less the server's other steps.
        const auto median = [&](const char* step) {
          auto found = f.steps.find(step);
          return found == f.steps.end() ? 0.0 : Percentile(found->second, 50);
        };
        const double client = Percentile(f.costs, 50);
        const double floor =
            client - median("call") + median("append-write") + median("append-flush");
        std::printf(
            "    back to back: client p50 %.3f ms, of a server that only appends and "
            "flushes about %.3f ms: %.3fx\n",
            client, floor, floor > 0 ? client / floor : 0.0);
      }
      if (f.slow_traced > 0) {
        std::printf("    where the time of %d calls over %d ms went (ms, summed):\n", f.slow_traced,
                    period_ms);
        for (const auto& [cause, ms] : f.slow_causes) {
          std::printf("      %-44s %9.1f\n", cause.c_str(), ms);
        }
      }
    }
  }
  std::printf(
      "goal: at most one call over %d ms per tick at %d entries, p99 within 1.2x of "
      "uploads off\n",
      period_ms, entries);
  return 0;
}
