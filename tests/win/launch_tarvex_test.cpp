// TTarvexLauncher with the stand-in HL.EXE in a temporary installation
// directory: what the game is started with, goto.cfg, and the errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Exception.h"
#include "launcher/LaunchTarvex.h"
#include "tests/win/launch_game_fixture.h"

namespace {

using launch_test::GameInstall;
using launch_test::Hex;
using launch_test::WaitUntil;

const char kFixed[] = "-dev -game tarvex -console";
const char kNoInstallPath[] =
    "Unable to find Half-Life installation path in the system registry, please contact the "
    "Tarvex team!";

class LaunchTarvexTest : public ::testing::Test {
 protected:
  // Launches with writable copies of the texts and returns what became of them.
  void Launch(std::string& map, std::string& coordinates) {
    launcher_->Launch(&map[0], &coordinates[0]);
  }
  void Launch(const char* map, const char* coordinates) {
    std::string m = map, c = coordinates;
    Launch(m, c);
  }
  void EndGameAndWaitIdle() {
    game_.EndGame();
    ASSERT_TRUE(WaitUntil([&] { return !launcher_->IsRunning(); }));
  }
  std::string ErrorOfLaunch(const char* map, const char* coordinates) {
    try {
      Launch(map, coordinates);
    } catch (const Exception& error) {
      return error.Message();
    }
    return "(no error)";
  }

  GameInstall game_;
  std::unique_ptr<TTarvexLauncher> launcher_ = std::make_unique<TTarvexLauncher>();
};

TEST_F(LaunchTarvexTest, PlainLaunchNeitherWritesNorDeletesGotoCfg) {
  game_.WriteGoto("goto 1 2 3\r\n");  // left from an earlier run
  Launch("", "");
  ASSERT_TRUE(game_.WaitForStarts(1));
  const auto start = game_.Starts()[0];
  EXPECT_EQ(start.args, kFixed);
  EXPECT_EQ(start.goto_hex, Hex("goto 1 2 3\r\n"));
  EXPECT_EQ(launcher_->InstallPath, game_.dir());
  EXPECT_TRUE(launcher_->IsRunning());
  EXPECT_TRUE(game_.goto_exists());
  // The game's waiting thread still removes it when the game ends.
  EndGameAndWaitIdle();
  EXPECT_FALSE(game_.goto_exists());
}

TEST_F(LaunchTarvexTest, MapAndCoordinatesReachTheGame) {
  std::string map = "maps/somemap", coordinates = "100.1,200,-50.5";
  Launch(map, coordinates);
  ASSERT_TRUE(game_.WaitForStarts(1));
  const auto start = game_.Starts()[0];
  EXPECT_EQ(start.args, std::string(kFixed) + " +map somemap");
  EXPECT_EQ(start.goto_hex, Hex("goto 100.099998 200.000000 -50.500000\r\n"));
  EXPECT_EQ(game_.goto_bytes(), "goto 100.099998 200.000000 -50.500000\r\n");
  // Launch works on the caller's texts in place.
  EXPECT_STREQ(map.c_str(), "somemap");
  EXPECT_STREQ(coordinates.c_str(), "100.1");
  // The game starts in our current directory, not its own.
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof(cwd), cwd);
  EXPECT_EQ(start.cwd, cwd);
  EndGameAndWaitIdle();
}

TEST_F(LaunchTarvexTest, OnlySingleWordMapsGoOnTheCommandLine) {
  struct Case {
    const char* map;
    std::string args;
  };
  const Case cases[] = {
      {"a/b/c", std::string(kFixed) + " +map b/c"},
      {"abc/", std::string(kFixed) + " +map abc/"},
      {"two words", kFixed},
      {"c1a0+sv_cheats", kFixed},
      {"-dedicated", kFixed},
      {"\"c1a0\"", kFixed},
      // Harmless on the command line: the game gets them as they are.
      {"maps/dm_(night)[2]!'~@", std::string(kFixed) + " +map dm_(night)[2]!'~@"},
  };
  std::size_t starts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    Launch(c.map, "");
    ASSERT_TRUE(game_.WaitForStarts(++starts));
    EXPECT_EQ(game_.Starts().back().args, c.args);
    EndGameAndWaitIdle();
  }
}

TEST_F(LaunchTarvexTest, LaunchWhileRunningStartsAndWritesNothingButReadsTheRegistry) {
  Launch("", "");
  ASSERT_TRUE(game_.WaitForStarts(1));
  const HANDLE game = launcher_->GetProcessHandle();
  Launch("c1a0", "1,2,3");
  EXPECT_FALSE(game_.goto_exists());
  // The registry is read on every launch, even while the game runs.
  launch_test::SetInstallPath(nullptr);
  EXPECT_EQ(ErrorOfLaunch("", ""), kNoInstallPath);
  EXPECT_EQ(launcher_->InstallPath, "");
  launch_test::SetInstallPath(game_.dir().c_str());
  // A start is a process (and the launcher's new handle) when Launch returns;
  // its log record would follow a moment later.
  EXPECT_EQ(launcher_->GetProcessHandle(), game);
  EXPECT_EQ(game_.UnloggedGames(), 0u);
  EXPECT_EQ(game_.Starts().size(), 1u);

  // Once the game has ended the next launch starts it again.
  EndGameAndWaitIdle();
  Launch("c1a0", "1,2,3");
  ASSERT_TRUE(game_.WaitForStarts(2));
  EXPECT_EQ(game_.Starts()[1].args, std::string(kFixed) + " +map c1a0");
  EXPECT_EQ(game_.Starts()[1].goto_hex, Hex("goto 1.000000 2.000000 3.000000\r\n"));
  EndGameAndWaitIdle();
}

TEST_F(LaunchTarvexTest, InstallPathEndingInABackslashIsUsedAsStored) {
  const std::string stored = game_.dir() + "\\";
  launch_test::SetInstallPath(stored.c_str());
  Launch("", "1,2,3");
  EXPECT_EQ(launcher_->InstallPath, stored);
  ASSERT_TRUE(game_.WaitForStarts(1));
  EXPECT_EQ(game_.Starts()[0].goto_hex, Hex("goto 1.000000 2.000000 3.000000\r\n"));
  EndGameAndWaitIdle();
  EXPECT_FALSE(game_.goto_exists());
}

TEST_F(LaunchTarvexTest, ErrorsStartNothingAndKeepGotoCfg) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* map;
    const char* coordinates;
    std::string message;
    bool goto_kept;  // the goto.cfg from before is still there, unchanged
  };
  // Without HL.EXE the shell shows its own error box before ours is raised.
  launch_test::DialogCloser shell_box_closer;
  const std::string hl = game_.dir() + "\\HL.EXE";
  const std::string moved = game_.dir() + "\\HL.moved";
  const Case cases[] = {
      {"no value", [] { launch_test::SetInstallPath(nullptr); }, "", "", kNoInstallPath, true},
      {"empty value", [] { launch_test::SetInstallPath(""); }, "", "", kNoInstallPath, true},
      {"only in the 64-bit view",
       [&] {
         launch_test::SetInstallPath(nullptr);
         launch_test::SetInstallPath(game_.dir().c_str(), KEY_WOW64_64KEY);
       },
       "", "", kNoInstallPath, true},
      {"not a string", [] { launch_test::SetInstallPath("", KEY_WOW64_32KEY, REG_DWORD); }, "", "",
       "(ReadRegistryString) Registry value \"InstallPath\" of \"Software\\Valve\\Half-Life\" is "
       "not a string.",
       true},
      {"missing Z", [] {}, "c1a0", "1,2", "(TTarvexLauncher::WriteGotoConfig) Missing Z location!",
       true},
      {"missing X", [] {}, "", ",,", "(TTarvexLauncher::WriteGotoConfig) Missing X location!",
       true},
      {"no HL.EXE", [&] { MoveFileA(hl.c_str(), moved.c_str()); }, "", "",
       "Unable to launch Half-Life, please contact the Tarvex team!", true},
      {"no HL.EXE after goto.cfg", [&] { MoveFileA(hl.c_str(), moved.c_str()); }, "", "4,5,6",
       "Unable to launch Half-Life, please contact the Tarvex team!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_.WriteGoto("old");
    c.arrange();
    EXPECT_EQ(ErrorOfLaunch(c.map, c.coordinates), c.message);
    EXPECT_FALSE(launcher_->IsRunning());
    if (c.goto_kept) {
      EXPECT_EQ(game_.goto_bytes(), "old");
    } else {  // written before the failed start, and left there
      EXPECT_EQ(game_.goto_bytes(), "goto 4.000000 5.000000 6.000000\r\n");
    }
    launch_test::SetInstallPath(nullptr, KEY_WOW64_64KEY);
    launch_test::SetInstallPath(game_.dir().c_str());
    MoveFileA(moved.c_str(), hl.c_str());
  }
  EXPECT_TRUE(game_.Starts().empty());
}

TEST_F(LaunchTarvexTest, MissingTarvexFolderGivesTheFileError) {
  std::filesystem::remove_all(std::filesystem::path(game_.dir()) / "tarvex");
  const std::string message = ErrorOfLaunch("", "1,2,3");
  EXPECT_EQ(message.rfind("Cannot create file \"" + game_.goto_cfg().string() + "\". ", 0), 0u)
      << message;
  EXPECT_FALSE(launcher_->IsRunning());
}

TEST_F(LaunchTarvexTest, InstallPathTooLongForGotoCfgStartsNothing) {
  const std::string long_path = "C:\\" + std::string(1005, 'd');  // 1008 characters
  launch_test::SetInstallPath(long_path.c_str());
  EXPECT_EQ(ErrorOfLaunch("", ""),
            "(TTarvexLauncher::Launch) The Half-Life installation path is too long, please "
            "contact the Tarvex team!");
  EXPECT_EQ(launcher_->InstallPath, long_path);
  EXPECT_FALSE(launcher_->IsRunning());
}

}  // namespace

namespace {

// A game installed under a folder whose name the ANSI code page cannot hold
// (a user's folder in Polish or Chinese): the install path comes from the
// registry with every letter, goto.cfg lands in that folder, and the shell
// starts that folder's HL.EXE.
TEST(LaunchTarvexUnicodeTest, AGameFolderOutsideTheCodePageStartsWithItsGotoCfg) {
  GameInstall game(L"Half Life \u0141\u00F3d\u017A-\u674E\u5A1C");
  TTarvexLauncher launcher;
  std::string map = "maps/c1a0", coordinates = "1,2,3";
  launcher.Launch(&map[0], &coordinates[0]);
  ASSERT_TRUE(game.WaitForStarts(1));
  const auto start = game.Starts()[0];
  EXPECT_EQ(start.args, std::string(kFixed) + " +map c1a0");
  EXPECT_EQ(start.goto_hex, Hex("goto 1.000000 2.000000 3.000000\r\n")) << "found by the game";
  EXPECT_EQ(launcher.InstallPath, game.dir());
  game.EndGame();
  ASSERT_TRUE(WaitUntil([&] { return !launcher.IsRunning(); }));
  EXPECT_FALSE(game.goto_exists()) << "removed from that folder when the game ended";
}

}  // namespace
