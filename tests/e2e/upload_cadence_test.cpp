// The real program's pace: a copy on the real waits (no test timing file)
// stores one report per upload tick, a tick every 5 s. Every other upload
// test runs a copy on 200 ms ticks; this one holds the real interval to its
// word. Runs through tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "upload_library.h"

namespace {

constexpr int kReports = 3;

// The library's received time "YYYY-MM-DD HH:MM:SS.SSS" as milliseconds of
// its day.
long MillisecondsOfDay(const std::string& received) {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  std::sscanf(received.c_str() + 11, "%d:%d:%d.%d", &hours, &minutes, &seconds, &milliseconds);
  return ((hours * 60L + minutes) * 60L + seconds) * 1000L + milliseconds;
}

// When the library stored each report that holds marker, oldest first.
std::vector<long> StoredTimes(e2e::ReferenceLibrary& library, const std::string& marker) {
  std::vector<long> times;
  std::istringstream lines(library.Get("/_reports"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(marker) == std::string::npos) continue;
    const size_t tab = line.find('\t');
    times.push_back(MillisecondsOfDay(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)));
  }
  return times;
}

TEST(UploadEndToEnd, OnTheRealIntervalOneReportIsStoredEveryFiveSeconds) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());
  e2e::GatewayCopy gateway(L"gateway cadence", library.PageUrl());
  gateway.UseRealTimings();
  const std::string marker = "cadence" + std::to_string(GetTickCount());
  std::vector<std::string> reports;
  ASSERT_NO_FATAL_FAILURE(
      e2e::StartAndSendMarkedReports(gateway, library.PageUrl(), marker, kReports, reports));
  ASSERT_TRUE(e2e::WaitUntil([&] { return library.ReportsWith(marker).size() >= kReports; },
                             60000, 250));
  std::vector<long> times = StoredTimes(library, marker);
  ASSERT_EQ(times.size(), static_cast<size_t>(kReports));
  for (size_t i = 1; i < times.size(); ++i) {
    long spacing = times[i] - times[i - 1];
    if (spacing < 0) spacing += 24L * 60 * 60 * 1000;  // past midnight
    std::cout << "report " << i + 1 << " stored " << spacing << " ms after the one before"
              << std::endl;
    // One tick each: never two in one tick, never a tick left out but for a
    // late timer on a loaded machine.
    EXPECT_GE(spacing, 4000) << "two reports in one tick";
    EXPECT_LE(spacing, 11000) << "ticks further apart than the interval";
  }
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
