// The playtester exits while a game still holds its object, then answers No
// at the "COM Server Warning" question: the gateway goes back to running, and
// the reports sent after the veto reach the library like those before it.
// Runs through tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Wait.h"
#include "tests/win/launch_game_fixture.h"
#include "upload_library.h"
#include "windows_support.h"

namespace {

using windows_e2e::Answer;
using windows_e2e::MessageBoxView;
using windows_e2e::WaitForMessageBox;

TEST(UploadEndToEnd, AVetoedExitUploadsTheReportsSentAfterIt) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  launch_test::GameInstall game;  // the configured main window starts it at once
  e2e::GatewayCopy gateway(L"gateway vetoed exit", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(),
                      e2e::PlaytesterSettings(library.PageUrl()) + "UserDataConfigured=1\r\n");
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);
  ASSERT_TRUE(gateway.Start());
  const DWORD pid = gateway.process().id();
  HWND main_window = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, pid);
  ASSERT_NE(main_window, nullptr);

  e2e::ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
  const std::string marker = "vetoedexit" + std::to_string(GetTickCount());
  std::vector<std::string> sent;
  auto send = [&](int n) {
    const std::string report = "vReport=" + marker + "-" + std::to_string(n);
    ASSERT_EQ(e2e::Send(zarnic.get(), e2e::Wide(report)), S_OK) << report;
    sent.push_back(report);
  };
  ASSERT_NO_FATAL_FAILURE(send(1));

  // The real question boxes, answered from outside as the playtester does.
  e2e::PostClose(main_window);
  MessageBoxView question = WaitForMessageBox(pid, 10000, "Warning!");
  ASSERT_NE(question.window, nullptr);
  ASSERT_TRUE(Answer(question, IDYES));
  MessageBoxView com_question = WaitForMessageBox(pid, 10000, "COM Server Warning");
  ASSERT_NE(com_question.window, nullptr);
  ASSERT_TRUE(Answer(com_question, IDNO));

  for (int n = 2; n <= 4; ++n) ASSERT_NO_FATAL_FAILURE(send(n));
  std::vector<std::string> stored;
  EXPECT_TRUE(e2e::WaitUntil([&] { return (stored = library.ReportsWith(marker)).size() >= 4; },
                             90000, 500));
  std::vector<std::string> expected;
  for (const std::string& report : sent) expected.push_back(e2e::StoredLine(report));
  EXPECT_EQ(stored, expected) << "each once, in order, those after the veto too";
  EXPECT_TRUE(e2e::WaitUntil([&] { return gateway.QueueEntries().empty(); }, 20000));
  EXPECT_TRUE(gateway.process().Running());

  zarnic.reset();
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
