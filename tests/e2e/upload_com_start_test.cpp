// A game client calls a gateway that is not running: the copy that COM starts
// takes the call, shows nothing, starts no game, and uploads the report to
// the reference library while its client holds it. Runs through
// tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/Windows.h"
#include "tests/win/launch_game_fixture.h"
#include "upload_library.h"

namespace {

TEST(UploadEndToEnd, TheCopyComStartsUploadsTheCallThatStartedIt) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  launch_test::GameInstall game;
  e2e::GatewayCopy gateway(L"gateway com start", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(),
                      e2e::PlaytesterSettings(library.PageUrl()) + "UserDataConfigured=1\r\n");
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);

  e2e::ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(e2e::CreateZarnic(zarnic), S_OK);
  const std::string report = "vReport=comstart" + std::to_string(GetTickCount());
  ASSERT_EQ(e2e::Send(zarnic.get(), e2e::Wide(report)), S_OK) << "taken without a retry";

  std::vector<std::string> stored;
  EXPECT_TRUE(
      e2e::WaitUntil([&] { return !(stored = library.ReportsWith(report)).empty(); }, 60000, 250));
  EXPECT_EQ(stored, std::vector<std::string>{e2e::StoredLine(report)});
  // The acknowledgement comes a moment after the library stored it.
  EXPECT_TRUE(e2e::WaitUntil([&] { return gateway.QueueEntries().empty(); }, 20000));

  const std::vector<DWORD> servers = gateway.RunningProcesses();
  ASSERT_EQ(servers.size(), 1u);
  HWND main_window =
      e2e::FindTopLevelWindow(servers[0], e2e::kMainWindowClass, e2e::kMainWindowTitle);
  ASSERT_NE(main_window, nullptr);
  EXPECT_FALSE(IsWindowVisible(main_window)) << "a start the playtester did not ask for";
  EXPECT_TRUE(game.Starts().empty()) << "no second game";

  zarnic.reset();
  EXPECT_TRUE(e2e::WaitForProcessExit(servers[0], e2e::kExitTimeoutMs)) << "ends with its client";
}

}  // namespace
