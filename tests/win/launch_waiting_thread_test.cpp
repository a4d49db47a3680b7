// The waiting thread: goto.cfg goes before the launcher turns idle, a thread
// that outlives its launcher leaves it alone, and a failed wait keeps the
// launcher running.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/Exception.h"
#include "launcher/LaunchTarvex.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using launch_test::GameInstall;
using launch_test::WaitUntil;

TEST(LaunchWaitingThreadTest, GotoCfgIsGoneBeforeTheLauncherTurnsIdle) {
  GameInstall game;
  TTarvexLauncher launcher;
  char map[] = "";
  char coordinates[] = "1,2,3";
  launcher.Launch(map, coordinates);
  ASSERT_TRUE(game.WaitForStarts(1));
  ASSERT_TRUE(game.goto_exists());

  std::ofstream(std::filesystem::path(game.dir()) / "HL.end") << "end";
  bool idle_with_goto = false;
  ASSERT_TRUE(WaitUntil([&] {
    const bool idle = !launcher.IsRunning();
    idle_with_goto |= idle && game.goto_exists();
    return idle;
  }));
  EXPECT_FALSE(idle_with_goto);
  EXPECT_FALSE(game.goto_exists());
  EXPECT_EQ(launcher.GetProcessHandle(), nullptr);
  // The thread has freed itself and let go of the shared state.
  EXPECT_TRUE(WaitUntil([&] { return launcher.Link.use_count() == 1; }));
}

TEST(LaunchWaitingThreadTest, ThreadThatOutlivesItsLauncherNeverTouchesIt) {
  GameInstall game;
  // The launcher lives in storage we keep, so that writes through a stale
  // pointer after its destruction show up in the poison pattern.
  alignas(TTarvexLauncher) unsigned char storage[sizeof(TTarvexLauncher)];
  auto* launcher = new (storage) TTarvexLauncher();
  char map[] = "c1a0";
  char coordinates[] = "1,2,3";
  launcher->Launch(map, coordinates);
  ASSERT_TRUE(game.WaitForStarts(1));
  std::shared_ptr<TLauncherLink> link = launcher->Link;

  launcher->~TTarvexLauncher();  // the gateway closes while the game runs
  std::memset(storage, 0xDD, sizeof(storage));
  EXPECT_EQ(link->launcher, nullptr);
  ASSERT_NE(link->newestThread, nullptr);  // still waiting for the game

  EXPECT_EQ(game.Ends(), 0);  // the game keeps running
  EXPECT_TRUE(game.Running(0)) << "not ended by the launcher's end";
  game.EndGame();
  ASSERT_TRUE(WaitUntil([&] { return link.use_count() == 1; }));  // thread gone
  EXPECT_EQ(link->newestThread, nullptr);
  for (unsigned char byte : storage) ASSERT_EQ(byte, 0xDD);
  EXPECT_TRUE(game.goto_exists());  // not this process's business any more
}

TEST(LaunchWaitingThreadTest, FailedWaitKeepsTheLauncherRunning) {
  GameInstall game;
  TTarvexLauncher launcher;
  launcher.InstallPath = game.dir();
  game.WriteGoto("goto 1 2 3\r\n");
  // A handle value that names no object makes the wait fail at once.
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7ff0));
  launcher.SetProcessHandle(bogus);
  TThreadWaitForHLToExit::StartFor(&launcher);
  ASSERT_TRUE(WaitUntil([&] { return launcher.Link.use_count() == 1; }));
  EXPECT_TRUE(launcher.IsRunning());
  EXPECT_EQ(launcher.GetProcessHandle(), bogus);
  EXPECT_TRUE(game.goto_exists());
  // Every later launch returns quietly.
  char map[] = "";
  char coordinates[] = "4,5,6";
  launcher.Launch(map, coordinates);
  // A start would be a process, and the launcher's handle, by now.
  EXPECT_EQ(launcher.GetProcessHandle(), bogus);
  EXPECT_EQ(game.UnloggedGames(), 0u);
  EXPECT_TRUE(game.Starts().empty());
  EXPECT_EQ(game.goto_bytes(), "goto 1 2 3\r\n");
  launcher.SetProcessHandle(nullptr);
}

// Stand-ins for CreateThread: one that refuses, one that records the flags.
DWORD g_create_flags = 0;
HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                           LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}
HANDLE WINAPI RecordThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                           LPTHREAD_START_ROUTINE entry, LPVOID parameter, DWORD flags,
                           LPDWORD id) {
  g_create_flags = flags;
  return CreateThread(security, stack, entry, parameter, flags, id);
}

struct CreateThreadStandIn {
  explicit CreateThreadStandIn(TThread::CreateThreadFunction create) {
    TThread::CreateThreadForTests = create;
  }
  ~CreateThreadStandIn() { TThread::CreateThreadForTests = nullptr; }
};

TEST(LaunchWaitingThreadTest, AThreadThatCannotStartRaisesTheErrorAndLeavesNothingBehind) {
  GameInstall game;
  TTarvexLauncher launcher;
  launcher.SetProcessHandle(GetCurrentProcess());
  {
    CreateThreadStandIn refuse(&RefuseThread);
    try {
      TThreadWaitForHLToExit::StartFor(&launcher);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), "(TThread::Start) CreateThread failed with error 8.");
    }
  }
  // Freed exactly once: its hold on the shared state and its mark are gone.
  EXPECT_EQ(launcher.Link.use_count(), 1);
  EXPECT_EQ(launcher.Link->newestThread, nullptr);
  launcher.SetProcessHandle(nullptr);
}

TEST(LaunchWaitingThreadTest, TheThreadRunsOnlyAfterItsHandleIsStored) {
  GameInstall game;
  TTarvexLauncher launcher;
  HANDLE ended = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // a "game" that has ended
  launcher.SetProcessHandle(ended);
  {
    CreateThreadStandIn record(&RecordThread);
    g_create_flags = 0;
    TThreadWaitForHLToExit::StartFor(&launcher);
  }
  EXPECT_TRUE(g_create_flags & CREATE_SUSPENDED) << "created suspended, resumed after";
  // It ran, closed the "process" handle and freed itself.
  EXPECT_TRUE(WaitUntil([&] { return launcher.Link.use_count() == 1; }));
  EXPECT_EQ(launcher.GetProcessHandle(), nullptr);
}

}  // namespace
