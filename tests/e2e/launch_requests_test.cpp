// Starting the game from the real gateway: the first minimise at start-up, a
// second start, and launch-request windows opened by launchmap, with the
// stand-in HL.EXE installed in a temporary game directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Processes.h"
#include "support/Windows.h"
#include "tests/e2e/windows_support.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using launch_test::GameInstall;
using launch_test::Hex;
using launch_test::WaitUntil;

const char kFixed[] = "-dev -game tarvex -console";

class LaunchRequestsTest : public ::testing::Test {
 protected:
  // A running game keeps the gateway's folder as its current directory, so
  // it ends before that folder is removed.
  void TearDown() override {
    gateway_.StopAll();
    game_.EndAllGames();
  }

  // The gateway is started with -Embedding: the normal start without
  // registering this temporary copy as the machine's COM server.
  // A launch that fails during the first showing stops it before the window
  // gets its final caption: then there is no main window to wait for.
  void StartGateway(bool complete_settings, bool wait_for_main_window = true) {
    if (complete_settings) e2e::WriteFileBytes(gateway_.SettingsFile(), e2e::ConfiguredSettings());
    ASSERT_TRUE(gateway_.Start({L"-Embedding"}));
    if (!wait_for_main_window) return;
    main_window_ = gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, gateway_.process().id());
    ASSERT_NE(main_window_, nullptr);
  }

  // A second copy of the same program, as a playtester would start it.
  void SecondStart() {
    const e2e::ProgramRun run = gateway_.RunToEnd({L"-Embedding"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
  }

  e2e::ChildProcess OpenRequest(const std::string& title) {
    e2e::ChildProcess request;
    EXPECT_TRUE(request.Start(e2e::BuiltLaunchMap(), {e2e::Wide(title)}));
    EXPECT_NE(e2e::WaitForTopLevelWindow(request.id(), e2e::kLaunchRequestClass, title.c_str(),
                                          e2e::kStartTimeoutMs),
              nullptr);
    return request;
  }

  // Ends the game and waits until the gateway's launcher is idle again.
  void EndGame() {
    game_.EndGame();
    ASSERT_TRUE(game_.WaitForEndedGamesReleased());
  }

  // Proof that the main window has handled everything posted to it so far
  // (a second start's message, for one), without showing a box of its own:
  // the count posted after it shows alone.
  void ExpectPostedMessagesHandledWithoutABox() {
    windows_e2e::MessageBoxView count =
        windows_e2e::AskUnsentCount(main_window_, gateway_.process().id());
    ASSERT_NE(count.window, nullptr);
    EXPECT_EQ(windows_e2e::MessageBoxes(gateway_.process().id()), std::vector<HWND>{count.window})
        << "no other box";
    ASSERT_TRUE(windows_e2e::Answer(count, IDOK));
  }

  // Waits for the gateway's standard error box (a message box of its
  // process) to show `message`; the box is built after it appears, so its
  // texts are read until they hold it. Returns the box, or nullptr.
  HWND WaitForErrorBox(const std::string& message) {
    HWND box = nullptr;
    std::vector<std::string> texts;
    WaitUntil([&] {
      box = e2e::FindTopLevelWindow(gateway_.process().id(), e2e::kMessageBoxClass);
      if (box == nullptr) return false;
      texts = e2e::ChildTexts(box);
      for (const std::string& text : texts) {
        if (text == message) return true;
      }
      return false;
    });
    EXPECT_NE(box, nullptr);
    if (box != nullptr) {
      bool shown = false;
      for (const std::string& text : texts) shown |= text == message;
      EXPECT_TRUE(shown) << testing::PrintToString(texts);
    }
    return box;
  }

  GameInstall game_;
  e2e::GatewayCopy gateway_{L"gateway launch"};
  HWND main_window_ = nullptr;
};

TEST_F(LaunchRequestsTest, CompleteSettingsStartTheGameOnceAtStartUp) {
  StartGateway(true);
  ASSERT_TRUE(game_.WaitForStarts(1));
  const auto start = game_.Starts()[0];
  EXPECT_EQ(start.args, kFixed);
  EXPECT_EQ(start.goto_hex, "none");
  EXPECT_EQ(e2e::Wide(start.cwd), gateway_.Folder());  // the gateway's current directory
  EXPECT_TRUE(IsIconic(main_window_));

  // After the game has ended, minimising the window again starts nothing.
  EndGame();
  ShowWindow(main_window_, SW_RESTORE);
  ASSERT_TRUE(WaitUntil([&] { return !IsIconic(main_window_); }));
  ShowWindow(main_window_, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(main_window_) != FALSE; }));
  // A start would be a process by the time the minimise has been handled.
  ASSERT_TRUE(e2e::Roundtrip(main_window_));
  EXPECT_EQ(game_.UnloggedGames(), 0u);
  EXPECT_EQ(game_.Starts().size(), 1u);
}

TEST_F(LaunchRequestsTest, SecondStartStartsTheGameOnlyWhenNoneRuns) {
  StartGateway(true);
  ASSERT_TRUE(game_.WaitForStarts(1));

  SecondStart();  // while the game runs: nothing, and no message either
  ExpectPostedMessagesHandledWithoutABox();
  EXPECT_EQ(game_.UnloggedGames(), 0u);
  EXPECT_EQ(game_.Starts().size(), 1u);

  EndGame();
  SecondStart();  // the game has run and ended: start it again
  ASSERT_TRUE(game_.WaitForStarts(2));
  EXPECT_EQ(game_.Starts()[1].args, kFixed);
}

TEST_F(LaunchRequestsTest, RequestWindowIsTakenAndStartsTheMapAtThePlace) {
  StartGateway(false);  // incomplete settings: no game at start-up
  const std::string title = "LAUNCHMAPXYZ:somemap|100,200,-50.5";
  e2e::ChildProcess request = OpenRequest(title);
  const DWORD opened = GetTickCount();
  ASSERT_TRUE(request.WaitForExit(5000));
  // One poll second, plus the round trip of the close request.
  EXPECT_LE(GetTickCount() - opened, 2500u);

  ASSERT_TRUE(game_.WaitForStarts(1));
  const auto start = game_.Starts()[0];
  EXPECT_EQ(start.args, std::string(kFixed) + " +map somemap");
  const std::string line = "goto 100.000000 200.000000 -50.500000\r\n";
  EXPECT_EQ(start.goto_hex, Hex(line));
  EXPECT_EQ(game_.goto_bytes(), line);

  game_.EndGame();
  EXPECT_TRUE(WaitUntil([&] { return !game_.goto_exists(); }));
}

TEST_F(LaunchRequestsTest, RequestWhileTheGameRunsWaitsForItsEnd) {
  StartGateway(true);
  ASSERT_TRUE(game_.WaitForStarts(1));
  e2e::ChildProcess request = OpenRequest("Go LAUNCHMAPXYZ: maps/c1a0 |1,2,3 extra");
  EXPECT_FALSE(request.WaitForExit(2500));  // several polls pass it by
  EXPECT_EQ(game_.Starts().size(), 1u);

  game_.EndGame();
  ASSERT_TRUE(request.WaitForExit(5000));
  ASSERT_TRUE(game_.WaitForStarts(2));
  EXPECT_EQ(game_.Starts()[1].args, std::string(kFixed) + " +map c1a0");
  EXPECT_EQ(game_.Starts()[1].goto_hex, Hex("goto 1.000000 2.000000 3.000000\r\n"));
}

// Any window may carry a request title (a web page's title is enough): a map
// that could end the map switch and start a console command is left off.
TEST_F(LaunchRequestsTest, MapWithACommandSeparatorNeverReachesTheCommandLine) {
  StartGateway(false);
  e2e::ChildProcess request = OpenRequest("LAUNCHMAPXYZ:c1a0;quit|1,2,3");
  ASSERT_TRUE(request.WaitForExit(5000));
  ASSERT_TRUE(game_.WaitForStarts(1));
  const auto start = game_.Starts()[0];
  EXPECT_EQ(start.args, kFixed);
  EXPECT_EQ(start.args.find("quit"), std::string::npos);
  EXPECT_EQ(start.goto_hex, Hex("goto 1.000000 2.000000 3.000000\r\n"));
  EXPECT_EQ(e2e::FindTopLevelWindow(gateway_.process().id(), "#32770"), nullptr);
}

TEST_F(LaunchRequestsTest, IncompleteCoordinatesShowTheErrorAndEndTheProgram) {
  StartGateway(false);
  game_.WriteGoto("old");
  e2e::ChildProcess request = OpenRequest("LAUNCHMAPXYZ:somemap|1,2");
  ASSERT_TRUE(request.WaitForExit(5000));  // closed before the error shows

  HWND box = WaitForErrorBox("(TTarvexLauncher::WriteGotoConfig) Missing Z location!");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(game_.Starts().empty());
  EXPECT_EQ(game_.goto_bytes(), "old");

  // The poll keeps ticking inside the error box, but takes no other request.
  e2e::ChildProcess second = OpenRequest("LAUNCHMAPXYZ:other|1,2,3");
  EXPECT_FALSE(second.WaitForExit(2500));
  EXPECT_TRUE(game_.Starts().empty());

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  DWORD exit_code = 1;
  EXPECT_TRUE(gateway_.process().WaitForExit(e2e::kExitTimeoutMs, &exit_code));  // asked to end, and did
  EXPECT_EQ(exit_code, 0u);
  EXPECT_TRUE(game_.Starts().empty());
  e2e::PostClose(e2e::FindTopLevelWindow(second.id(), e2e::kLaunchRequestClass));
  EXPECT_TRUE(second.WaitForExit(5000));
}

TEST_F(LaunchRequestsTest, MissingInstallationPathShowsItsError) {
  launch_test::SetInstallPath(nullptr);
  StartGateway(true, false);
  HWND box = WaitForErrorBox(
      "Unable to find Half-Life installation path in the system registry, please contact the "
      "Tarvex team!");
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(gateway_.process().WaitForExit(e2e::kExitTimeoutMs));
  EXPECT_TRUE(game_.Starts().empty());
}

}  // namespace
