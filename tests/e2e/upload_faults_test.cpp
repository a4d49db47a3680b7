// Twenty reports sent through COM to the real gateway reach the reference
// library exactly once and in order, carrying the playtester's names and
// address, while the library goes through every fault an upload meets: its
// port closed for a while, status 500 answers, acknowledgements lost after
// the store, and an answer that never comes within the time limit. Runs
// through tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "upload_library.h"

namespace {

constexpr int kReports = 20;

TEST(UploadEndToEnd, TwentyReportsOnceAndInOrderThroughLibraryFaults) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());
  const std::map<std::string, long> before = library.Stats();

  e2e::GatewayCopy gateway(L"gateway upload", library.PageUrl());
  const std::string marker = "faults" + std::to_string(GetTickCount());
  std::vector<std::string> reports;
  ASSERT_NO_FATAL_FAILURE(
      e2e::StartAndSendMarkedReports(gateway, library.PageUrl(), marker, kReports, reports));
  std::vector<std::string> expected;
  for (const std::string& report : reports) expected.push_back(e2e::StoredLine(report));

  // Each fault is armed once a number of reports has arrived, so every one
  // meets a queue that is still busy (the library is asked far more often
  // than the gateway ticks).
  const std::string delay_beyond_limit =
      "delay=" + std::to_string(e2e::kTestHttpTimeLimitMs + 2000) + "&delay_count=1";
  struct Fault {
    size_t after;
    const char* arm;
    bool armed;
  } faults[] = {
      {2, "down=2000", false},          // connections refused for 2 s (ten ticks)
      {5, "fail=2&status=500", false},  // two answers of status 500
      {8, "drop_ack=2", false},         // two stores kept, answers lost
      // An answer beyond the test copy's time limit.
      {11, delay_beyond_limit.c_str(), false},
  };
  std::vector<std::string> stored;
  const DWORD start = GetTickCount();
  e2e::WaitUntil(
      [&] {
        bool ok = false;
        std::vector<std::string> now = library.ReportsWith(marker, &ok);
        if (ok) stored = now;
        for (Fault& fault : faults) {
          if (!fault.armed && stored.size() >= fault.after && library.Arm(fault.arm)) {
            fault.armed = true;
            std::cout << "armed " << fault.arm << " after " << stored.size() << " reports at "
                      << (GetTickCount() - start) / 1000 << " s" << std::endl;
          }
        }
        return stored.size() >= kReports && gateway.QueueEntries().empty();
      },
      300000, 50);
  std::cout << "all stored after " << (GetTickCount() - start) / 1000 << " s" << std::endl;

  EXPECT_EQ(stored, expected) << "every report once, in order, with names and address";
  EXPECT_TRUE(gateway.QueueEntries().empty());
  for (const Fault& fault : faults) EXPECT_TRUE(fault.armed) << fault.arm;

  std::map<std::string, long> after = library.Stats();
  for (const char* name : {"failed", "dropped", "delayed"}) {
    std::cout << name << " " << after[name] - before.at(name) << std::endl;
  }
  EXPECT_EQ(after["failed"] - before.at("failed"), 2);
  EXPECT_EQ(after["dropped"] - before.at("dropped"), 2);
  EXPECT_EQ(after["delayed"] - before.at("delayed"), 1);
  EXPECT_EQ(after["stored"] - before.at("stored"), kReports) << "nothing stored twice";
  EXPECT_TRUE(e2e::FileExists(gateway.QueueFile()));
  EXPECT_FALSE(e2e::FileExists(gateway.QueueFile() + L".rejected"));
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
