// The gateway killed at random moments while it uploads, and started again:
// afterwards the library holds every report exactly once, in order, and the
// queue is empty. A killed process leaves Wine's services unusable for the
// next start, so the phases run as separate processes with the prefix's
// services restarted in between (tests/upload/kill-restart-uploads); they
// share the folder named by GATEWAY_UPLOAD_KILL_FOLDER and skip without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/TempFolder.h"
#include "upload_library.h"

namespace {

constexpr int kKillRestartReports = 6;

std::string KillRestartEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class UploadKillRestartPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = e2e::Wide(KillRestartEnv("GATEWAY_UPLOAD_KILL_FOLDER"));
    marker_ = KillRestartEnv("GATEWAY_UPLOAD_KILL_MARKER");
    if (folder_.empty() || marker_.empty() || !library_.Available()) {
      GTEST_SKIP() << "runs only through tests/upload/kill-restart-uploads";
    }
  }

  std::vector<std::string> Expected() const {
    std::vector<std::string> lines;
    for (int i = 1; i <= kKillRestartReports; ++i) lines.push_back(e2e::StoredLine(Report(i)));
    return lines;
  }
  std::string Report(int i) const { return "vReport=" + marker_ + "-" + std::to_string(i); }

  void Show(const char* when, e2e::GatewayCopy& gateway) {
    std::cout << when << ": stored " << library_.ReportsWith(marker_).size() << ", queue";
    for (const std::string& entry : gateway.QueueEntries()) {
      std::cout << " [" << entry.substr(0, entry.find(':') + 1)
                << (entry.rfind("PREPPED:", 0) == 0 ? entry.substr(entry.rfind('-') + 1) : "")
                << "]";
    }
    std::cout << std::endl;
  }

  std::wstring folder_;
  std::string marker_;
  e2e::ReferenceLibrary library_;
};

TEST_F(UploadKillRestartPhase, Prepare) {
  e2e::GatewayCopy gateway = e2e::GatewayCopy::InKeptFolder(folder_, library_.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library_.PageUrl()));
  std::string queue;
  for (int i = 1; i <= kKillRestartReports; ++i) queue += "POST:" + Report(i) + "\r\n";
  e2e::WriteFileBytes(gateway.QueueFile(), queue);
  // Slow answers, so that a kill often falls while a request waits.
  ASSERT_TRUE(library_.Arm("delay=1500&delay_count=all"));
}

TEST_F(UploadKillRestartPhase, RunThenKill) {
  const DWORD kill_after = std::strtoul(KillRestartEnv("GATEWAY_UPLOAD_KILL_AFTER_MS").c_str(), nullptr, 10);
  e2e::GatewayCopy gateway = e2e::GatewayCopy::InKeptFolder(folder_, library_.PageUrl());
  Show("before start", gateway);
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);
  Sleep(kill_after);
  // No goodbye: the process is gone between one instruction and the next.
  ASSERT_TRUE(TerminateProcess(gateway.process().handle(), 1));
  ASSERT_TRUE(gateway.process().WaitForExit(10000));
  std::cout << "killed " << kill_after << " ms after the main window appeared" << std::endl;
  Show("after kill", gateway);
  const std::vector<std::string> stored = library_.ReportsWith(marker_);
  const std::vector<std::string> expected = Expected();
  EXPECT_EQ(stored, std::vector<std::string>(expected.begin(), expected.begin() + stored.size()))
      << "never a report twice or out of order";
}

TEST_F(UploadKillRestartPhase, RestartDeliversEverything) {
  ASSERT_TRUE(library_.Arm("delay=0"));
  e2e::GatewayCopy gateway = e2e::GatewayCopy::InKeptFolder(folder_, library_.PageUrl());
  Show("before the last start", gateway);
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);
  // An entry leaves the queue only after the library has acknowledged it.
  e2e::WaitUntil([&] { return gateway.QueueEntries().empty(); }, 120000, 500);
  Show("at the end", gateway);
  EXPECT_EQ(library_.ReportsWith(marker_), Expected());
  EXPECT_TRUE(gateway.QueueEntries().empty());
  EXPECT_FALSE(e2e::FileExists(gateway.QueueFile() + L".rejected"));
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
