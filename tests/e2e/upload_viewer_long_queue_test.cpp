// The queue viewer shown over a long queue (a playtester whose library was
// out of reach for a day) while a game calls once a frame and the gateway
// uploads: every call is taken, every new report shows as the list's last
// line within a second, the list follows the uploads' front changes, and the
// uploads go on. The calls' times with the viewer hidden and shown are
// printed for comparison. Runs through tests/upload/with-library (skips
// without a library).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "tests/e2e/windows_support.h"
#include "upload_library.h"

namespace {

using namespace windows_e2e;

constexpr int kEntries = 28000;
constexpr int kFrameMs = 16;
// Shown long enough for several of the viewer's once-a-second refreshes and,
// on the test copy's 200 ms ticks, a score of uploads; hidden, long enough
// for a frame-rate client to fill the queue's end before the viewer lists
// it. The calls' cost over longer runs is com_call_bench's to measure.
constexpr int kHiddenSeconds = 1;
constexpr int kShownSeconds = 5;

std::string FillEntry(int n) {
  std::string entry = "POST:vReport=long-queue-fill-" + std::to_string(n) +
                      "&vMap=c1a0&vX=1024.25&vY=-77.5&vNote=frame+report%3A+door+and+key+stuck";
  entry.resize(130, 'x');
  return entry;
}

const char kCallReport[] = "vReport=long-queue-call-";

std::string CallReport(int n) { return kCallReport + std::to_string(n); }

struct CallTimes {
  std::vector<ULONGLONG> ends;  // GetTickCount64 at each call's return
  std::vector<double> ms;       // each call's duration
  int failed = 0;
};

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e3 / frequency;
}

// One call a frame for that long, numbered from first.
CallTimes CallOncePerFrame(IZarnic* zarnic, int first, int seconds) {
  CallTimes times;
  const double begin = Now();
  for (int i = 0; i < seconds * 1000 / kFrameMs; ++i) {
    const double due = begin + i * kFrameMs;
    while (Now() < due) Sleep(1);
    const double start = Now();
    if (e2e::Send(zarnic, e2e::Wide(CallReport(first + i))) != S_OK) ++times.failed;
    times.ms.push_back(Now() - start);
    times.ends.push_back(GetTickCount64());
  }
  return times;
}

void Print(const char* phase, CallTimes times) {
  std::sort(times.ms.begin(), times.ms.end());
  if (times.ms.empty()) return;
  std::printf("  calls with the viewer %s: %zu, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", phase,
              times.ms.size(), times.ms[times.ms.size() / 2], times.ms[times.ms.size() * 99 / 100],
              times.ms.back());
}

// The number in the list's last line when it is one of the calls' reports.
int LastCallShown(HWND list) {
  const int count = ListBoxCount(list);
  if (count == 0) return -1;
  const std::string prefix = std::string("POST:") + kCallReport;
  const std::string last = ListBoxLine(list, count - 1);
  if (last.rfind(prefix, 0) != 0) return -1;
  return std::atoi(last.c_str() + prefix.size());
}

TEST(UploadEndToEnd, TheViewerOfALongQueueShowsEachNewReportWithinASecondAsCallsGoOn) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  GetDesktopWindow();  // the desktop process starts as this test's child
  e2e::GatewayCopy gateway(L"gateway long queue viewer", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  std::string queue;
  for (int n = 0; n < kEntries; ++n) queue += FillEntry(n) + "\r\n";
  e2e::WriteFileBytes(gateway.QueueFile(), queue);
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);
  ASSERT_TRUE(gateway.Start({L"-Embedding"}));
  const DWORD pid = gateway.process().id();
  HWND main_window = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, pid);
  ASSERT_NE(main_window, nullptr);
  MessageBoxView count = AskUnsentCount(main_window, pid);
  ASSERT_NE(count.window, nullptr) << "the report queue opens";
  ASSERT_TRUE(Answer(count, IDOK));

  e2e::ComApartment apartment;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
  const CallTimes hidden = CallOncePerFrame(zarnic.get(), 0, kHiddenSeconds);
  EXPECT_EQ(hidden.failed, 0);

  // The hidden gesture opens the diagnostics window, its menu the viewer.
  HWND diagnostics = nullptr;
  HWND viewer = OpenQueueViewer(main_window, pid, &diagnostics);
  ASSERT_NE(viewer, nullptr);
  HWND list = ChildAt(viewer, "ListBox", 8, 8);
  ASSERT_NE(list, nullptr);
  // The diagnostics window was opened for its menu only: hidden again, as a
  // playtester leaves it, so that what is measured is the viewer's cost.
  ShowWindowAsync(diagnostics, SW_HIDE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(diagnostics); }));
  const int last_hidden = static_cast<int>(hidden.ms.size()) - 1;
  const ULONGLONG shown_at = GetTickCount64();
  ASSERT_TRUE(WaitFor([&] { return LastCallShown(list) == last_hidden; }, 60000))
      << "the whole queue listed";
  std::printf("  the viewer listed %d entries in %llu ms\n", ListBoxCount(list),
              GetTickCount64() - shown_at);

  // While the client calls, another thread watches the list's last line.
  struct Seen {
    ULONGLONG at;
    int last;
  };
  std::vector<Seen> seen;
  std::atomic<int> final_call{INT_MAX};
  std::atomic<ULONGLONG> calls_ended{0};
  std::thread watcher([&] {
    for (;;) {
      const int last = LastCallShown(list);
      seen.push_back({GetTickCount64(), last});
      if (last >= final_call) break;
      if (calls_ended != 0 && GetTickCount64() > calls_ended + 10000) break;
      Sleep(20);
    }
  });
  const long stored_before = library.Stats()["stored"];
  const CallTimes shown = CallOncePerFrame(zarnic.get(), last_hidden + 1, kShownSeconds);
  const long stored = library.Stats()["stored"] - stored_before;
  final_call = last_hidden + static_cast<int>(shown.ms.size());
  calls_ended = GetTickCount64();
  watcher.join();
  EXPECT_EQ(shown.failed, 0);

  // Each report is the last line (or a later one is) within a second of its
  // call, give or take the timer's own lateness.
  ULONGLONG slowest = 0;
  size_t next_seen = 0;
  for (size_t i = 0; i < shown.ends.size(); ++i) {
    const int number = last_hidden + 1 + static_cast<int>(i);
    while (next_seen < seen.size() && seen[next_seen].last < number) ++next_seen;
    ASSERT_LT(next_seen, seen.size()) << "call " << number << " never shown";
    const ULONGLONG after =
        seen[next_seen].at > shown.ends[i] ? seen[next_seen].at - shown.ends[i] : 0;
    slowest = std::max(slowest, after);
  }
  EXPECT_LE(slowest, 1600u) << "refreshed once a second";
  std::printf("  a new report was the last line after %llu ms at most\n", slowest);
  Print("hidden", hidden);
  Print("shown", shown);
  std::printf("  the library stored %ld reports in the %d s shown\n", stored, kShownSeconds);
  EXPECT_GE(stored, 2) << "uploads go on, one a tick";

  // The list is the queue, front first: the uploads' removals and preps too.
  std::vector<std::string> on_disk;
  EXPECT_TRUE(WaitFor(
      [&] {
        on_disk = gateway.QueueEntries();
        return !on_disk.empty() && ListBoxCount(list) == static_cast<int>(on_disk.size()) &&
               ListBoxLine(list, 0) == on_disk.front() && ListBoxLine(list, 1) == on_disk[1];
      },
      20000))
      << ListBoxLine(list, 0) << " / " << (on_disk.empty() ? "" : on_disk.front());
  EXPECT_TRUE(Screenshot("queue-viewer-long"));
  zarnic.reset();
  gateway.StopAll();
}

}  // namespace
