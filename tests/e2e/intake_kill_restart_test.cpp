// Reports queued before the gateway is killed are all there, in order, after
// a restart. Under Wine a killed COM server blocks every later activation
// until the prefix's services restart, so this runs in two phases with that
// restart in between (tests/e2e/kill-restart.sh); both phases use the folder
// named by GATEWAY_KILL_RESTART_FOLDER and skip without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forms/Layouts.h"
#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/Windows.h"

namespace {

using Entries = std::vector<std::string>;

constexpr int kReportsBeforeKill = 25;

Entries ReportsBeforeKill() {
  Entries entries;
  for (int i = 1; i <= kReportsBeforeKill; ++i) {
    entries.push_back("POST:Report=" + std::to_string(i));
  }
  return entries;
}

// What the gateway itself says it holds: the text of its "Statistics" box.
std::string AskUnsentCount(DWORD process_id, HWND main_window) {
  PostMessageA(main_window, WM_COMMAND, kCommandUnsentReportCount, 0);
  HWND box = e2e::WaitForTopLevelWindow(process_id, e2e::kMessageBoxClass, "Statistics", 10000);
  if (box == nullptr) return "(no Statistics box)";
  std::string said;
  for (const std::string& text : e2e::MessageBoxTexts(box)) {
    if (text.find("There are") == 0) said = text;
  }
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  e2e::WaitUntil([&] { return !IsWindow(box); }, 5000, 50);
  return said;
}

class IntakeKillRestartPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("GATEWAY_KILL_RESTART_FOLDER");
    if (folder == nullptr || *folder == '\0') {
      GTEST_SKIP() << "runs only through tests/e2e/kill-restart.sh";
    }
    folder_ = e2e::Wide(folder);
  }
  std::wstring folder_;
};

TEST_F(IntakeKillRestartPhase, QueueReportsThenKill) {
  e2e::GatewayCopy gateway = e2e::GatewayCopy::InKeptFolder(folder_);
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);
  {
    e2e::ComApartment com;
    TComPtr<IZarnic> zarnic;
    ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
    const Entries reports = ReportsBeforeKill();
    ASSERT_EQ(e2e::Send(zarnic.get(), e2e::Wide(reports[0].substr(5))), S_OK);
    for (size_t i = 1; i < reports.size(); ++i) {
      ASSERT_EQ(e2e::Send(zarnic.get(), e2e::Wide(reports[i].substr(5))), S_OK);
    }
  }
  // No goodbye: the process is gone between one instruction and the next.
  ASSERT_TRUE(TerminateProcess(gateway.process().handle(), 1));
  ASSERT_TRUE(gateway.process().WaitForExit(10000));
  EXPECT_EQ(gateway.QueueEntries(), ReportsBeforeKill());
}

TEST_F(IntakeKillRestartPhase, RestartKeepsEveryReport) {
  e2e::GatewayCopy gateway = e2e::GatewayCopy::InKeptFolder(folder_);
  ASSERT_EQ(gateway.QueueEntries(), ReportsBeforeKill()) << "phase one left its queue";
  ASSERT_TRUE(gateway.Start());
  const DWORD process_id = gateway.process().id();
  HWND main_window = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, process_id);
  ASSERT_NE(main_window, nullptr);

  e2e::ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK) << "activation works again after the restart";
  ASSERT_EQ(e2e::Send(zarnic.get(), L"Report=after"), S_OK);
  zarnic.reset();

  Entries expected = ReportsBeforeKill();
  expected.push_back("POST:Report=after");
  EXPECT_EQ(gateway.QueueEntries(), expected);
  EXPECT_EQ(
      AskUnsentCount(process_id, main_window),
      "There are " + std::to_string(expected.size()) + " playtester reports that need sending.")
      << "the restarted gateway holds the old reports, not only the file";

  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
