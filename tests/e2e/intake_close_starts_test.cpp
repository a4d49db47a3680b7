// Two starts close together (the sign-in entry and a game's COM start at
// sign-in, a double click): whatever their distance, one copy runs on and
// the other hands over to it, without an error box, once the first is ready.
// Two quiet starts ask for no game: the copy that runs stays quiet.
#include <gtest/gtest.h>

#include <string>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/Windows.h"
#include "tests/win/launch_game_fixture.h"

namespace {

TEST(IntakeCloseStartsTest, TwoStartsCloseTogetherLeaveOneRunningCopy) {
  // The hand-over asks the running copy to start the game: let there be one.
  launch_test::GameInstall game;
  const DWORD distances_ms[] = {0, 100, 250, 500};
  for (DWORD distance_ms : distances_ms) {
    SCOPED_TRACE("second start " + std::to_string(distance_ms) + " ms after the first");
    e2e::GatewayCopy gateway(L"gateway close starts");
    e2e::WriteFileBytes(gateway.SettingsFile(),
                        e2e::ConfiguredSettings());  // quiet starts stay quiet
    e2e::ChildProcess first, second;
    ASSERT_TRUE(first.Start(gateway.Program(), {L"/Quiet"}, gateway.Folder()));
    // The distance between the starts is what this case is about.
    if (distance_ms > 0) Sleep(distance_ms);
    ASSERT_TRUE(second.Start(gateway.Program(), {L"/Quiet"}, gateway.Folder()));

    DWORD exit_code = 1;
    bool first_ended = false, second_ended = false;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
          first_ended = first.WaitForExit(0, &exit_code);
          second_ended = !first_ended && second.WaitForExit(0, &exit_code);
          return first_ended || second_ended;
        },
        e2e::kStartTimeoutMs))
        << "one copy hands over and ends";
    EXPECT_EQ(exit_code, 0u);
    const e2e::ChildProcess& running = first_ended ? second : first;
    EXPECT_TRUE(running.Running()) << "the other runs on";
    HWND main = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, running.id());
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(main) && !IsIconic(main))
        << "a quiet start that meets a running copy asks it for nothing";
    EXPECT_EQ(gateway.RunningProcesses(), std::vector<DWORD>{running.id()});
    EXPECT_EQ(e2e::FindTopLevelWindow(running.id(), e2e::kMessageBoxClass), nullptr)
        << "no error box: the hand-over found the first copy";
    EXPECT_TRUE(gateway.StopAll());
    EXPECT_TRUE(game.Starts().empty()) << "no game started";
    game.EndAllGames();
  }
}

}  // namespace
