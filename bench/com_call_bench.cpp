// com_call_bench: how long a game's COM call (SendString1) waits while the
// gateway uploads. A Windows program run under Wine by bench/com-call-bench,
// which starts the reference library; each phase starts its own copy of the
// gateway as the end-to-end tests do.
//
// Four phases of --seconds each, one call every --period-ms on a fixed
// schedule (a slow call does not push the next ones back): uploads off (the
// library URL names a closed port, so no request is answered and the queue
// never changes) and uploads on (the reference library), each at an empty
// queue and at --entries entries. A tick is seen from outside: the gateway's
// folder is watched for what a tick writes (the answer record in LastAnswer\,
// the queue's temporary file and its rename), and the changes of one tick,
// less than a second apart, make its window. Figures, not assertions.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "upload_library.h"

namespace {

double Milliseconds(LONGLONG ticks) {
  static const double frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  return static_cast<double>(ticks) * 1e3 / frequency;
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

LONGLONG Ticks(double milliseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<LONGLONG>(milliseconds * frequency.QuadPart / 1e3);
}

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

struct PhaseFigures {
  int calls = 0, failed = 0, over = 0, over_in_tick = 0, ticks = 0;
  double p50 = 0, p99 = 0, max = 0;
  long stored = 0;
};

std::string FillEntry(int n) {
  // About 130 bytes, like the reports of queue_bench.
  std::string entry = "POST:vReport=bench-fill-" + std::to_string(n) +
                      "&vMap=c1a0&vX=1024.25&vY=-77.5&vNote=frame+report%3A+door+and+key+stuck";
  entry.resize(130, 'x');
  return entry + "\r\n";
}

PhaseFigures RunPhase(const char* name, const std::string& library_url, int entries, int seconds,
                      int period_ms, e2e::ReferenceLibrary* library) {
  PhaseFigures figures;
  e2e::GatewayCopy gateway(std::wstring(L"com bench ") + std::wstring(name, name + strlen(name)),
                           library_url);
  gateway.UseRealTimings();  // the real program's pace, not a test copy's
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library_url));
  if (entries > 0) {
    std::string queue;
    queue.reserve(static_cast<size_t>(entries) * 132);
    for (int n = 0; n < entries; ++n) queue += FillEntry(n);
    e2e::WriteFileBytes(gateway.QueueFile(), queue);
  }
  if (gateway.RunToEnd({L"/RegServer"}).exit_code != 0 || !gateway.Start() ||
      gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()) == nullptr) {
    std::fprintf(stderr, "com_call_bench: the gateway did not start (%s)\n", name);
    return figures;
  }
  TComPtr<IZarnic> zarnic;
  if (e2e::CreateZarnic(zarnic) != S_OK) {
    std::fprintf(stderr, "com_call_bench: no Zarnic object (%s)\n", name);
    return figures;
  }
  // Warm up: the first calls bind the connection and open the queue.
  for (int i = 0; i < 20; ++i) e2e::Send(zarnic.get(), L"vReport=bench-warm&vMap=c1a0");
  const long stored_before = library != nullptr ? library->Stats()["stored"] : 0;

  TickWatch watch(gateway.Folder());
  std::vector<Call> calls;
  const int count = seconds * 1000 / period_ms;
  calls.reserve(static_cast<size_t>(count));
  const LONGLONG begin = Now();
  for (int i = 0; i < count; ++i) {
    const LONGLONG due = begin + Ticks(static_cast<double>(i) * period_ms);
    while (Now() < due) {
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

  std::vector<double> costs;
  for (const Call& call : calls) {
    const double cost = Milliseconds(call.end - call.start);
    costs.push_back(cost);
    if (call.result != S_OK) ++figures.failed;
    if (cost <= period_ms) continue;
    ++figures.over;
    for (const auto& window : windows) {
      if (call.start <= window.second && call.end >= window.first) {
        ++figures.over_in_tick;
        break;
      }
    }
  }
  std::sort(costs.begin(), costs.end());
  figures.calls = static_cast<int>(costs.size());
  figures.ticks = static_cast<int>(windows.size());
  if (!costs.empty()) {
    figures.p50 = costs[costs.size() / 2];
    figures.p99 = costs[costs.size() * 99 / 100];
    figures.max = costs.back();
  }
  return figures;
}

int Argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = Argument(argc, argv, "--seconds", 30);
  const int period_ms = Argument(argc, argv, "--period-ms", 16);
  const int entries = Argument(argc, argv, "--entries", 28000);
  e2e::ReferenceLibrary library;
  if (!library.Available()) {
    std::fprintf(stderr,
                 "com_call_bench: run it through bench/com-call-bench (it needs a library)\n");
    return 2;
  }
  e2e::ComApartment com;
  struct Phase {
    const char* name;
    bool uploads;
    int entries;
    PhaseFigures figures;
  } phases[] = {{"off empty", false, 0, {}},
                {"off full", false, entries, {}},
                {"on empty", true, 0, {}},
                {"on full", true, entries, {}}};
  for (Phase& phase : phases) {
    phase.figures =
        RunPhase(phase.name, phase.uploads ? library.PageUrl() : e2e::kUnreachableLibraryUrl,
                 phase.entries, seconds, period_ms, phase.uploads ? &library : nullptr);
  }
  std::printf("SendString1, one call every %d ms for %d s (milliseconds):\n", period_ms, seconds);
  std::printf("  %-10s %7s %6s %6s %7s %7s %7s %6s %8s %6s\n", "phase", "entries", "calls",
              "failed", "p50", "p99", "max", ">16ms", "in tick", "ticks");
  for (const Phase& phase : phases) {
    const PhaseFigures& f = phase.figures;
    std::printf("  %-10s %7d %6d %6d %7.2f %7.2f %7.2f %6d %8d %6d\n", phase.name, phase.entries,
                f.calls, f.failed, f.p50, f.p99, f.max, f.over, f.over_in_tick, f.ticks);
  }
  for (int i = 0; i < 2; ++i) {
    const PhaseFigures& off = phases[i].figures;
    const PhaseFigures& on = phases[i + 2].figures;
    std::printf("at %d entries: p99 uploads on / off = %.2fx; the library stored %ld reports\n",
                phases[i].entries, off.p99 > 0 ? on.p99 / off.p99 : 0.0, on.stored);
  }
  std::printf("goal: p99 within 1.1x of uploads off, no call over %d ms in a tick\n", period_ms);
  return 0;
}
