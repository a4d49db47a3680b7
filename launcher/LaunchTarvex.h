// The game launcher: finds Half-Life through the registry, writes the
// goto.cfg console script, starts HL.EXE and watches it until it ends.
//
// One per process, owned by TAppGlobals; constructor, destructor, Launch and
// IsRunning run on the GUI thread. Each started game gets a self-freeing
// TThreadWaitForHLToExit that waits for the game process, deletes goto.cfg and
// then marks the launcher idle. ProcessHandle and InstallPath are shared with
// that thread under Lock, held for one read or write at a time and never while
// waiting for the game, touching files or calling the shell.
//
// Lifetime: Lock and the launcher's address live in a reference-counted
// TLauncherLink that each waiting thread holds too. The destructor detaches the
// launcher from the link under Lock, so a thread still waiting for a game when
// the gateway closes never touches the freed launcher, and leaves the game
// running and its goto.cfg on disk.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win/system/CriticalSection.h"
#include "win/system/Thread.h"

class TTarvexLauncher;
class TThreadWaitForHLToExit;

// What the launcher shares with its waiting threads. launcher and
// newestThread are read and written only while lock is held.
struct TLauncherLink {
  TCriticalSection lock;
  TTarvexLauncher* launcher = nullptr;  // nullptr once the launcher is destroyed
  // The waiting thread of the latest start while it still exists.
  TThreadWaitForHLToExit* newestThread = nullptr;
};

class TTarvexLauncher {
 public:
  TTarvexLauncher();
  // Asks a still waiting thread to terminate (it is not looked at while the
  // game runs) and detaches from it; does not stop the game.
  virtual ~TTarvexLauncher();
  TTarvexLauncher(const TTarvexLauncher&) = delete;
  TTarvexLauncher& operator=(const TTarvexLauncher&) = delete;

  // map and coordinates are caller-owned, writable, zero-terminated texts
  // that Launch may change in place; either may be empty. Raises Exception
  // when the game cannot be found or started, the coordinates are incomplete
  // or a text does not fit its buffer (see launcher/core/LaunchRules.h); returns
  // quietly while a game started by us still runs.
  void Launch(char* map, char* coordinates);

  // Deletes installPath\tarvex\goto.cfg and, unless DeleteOnly, writes it anew
  // from the three coordinates in the text (cut into tokens in place). All
  // coordinate and size errors come before the file is touched. Uses no
  // launcher state, so a waiting thread may call it without its launcher.
  static void WriteGotoConfig(const std::string& installPath, char* coordinates, int DeleteOnly);

  bool IsRunning();
  HANDLE GetProcessHandle();
  void SetProcessHandle(HANDLE handle);

  HANDLE ProcessHandle = nullptr;
  TCriticalSection* Lock = nullptr;  // lives in Link
  std::string InstallPath;
  std::shared_ptr<TLauncherLink> Link;
};

// Waits for the recorded game process to end, then deletes goto.cfg and marks
// the launcher idle. Started by Launch; frees itself when done. The process
// handle is closed once the game has ended.
class TThreadWaitForHLToExit : public TThread {
 public:
  // Starts a waiting thread for the launcher's recorded game. Throws
  // Exception when no thread can be started; nothing is left behind then.
  static void StartFor(TTarvexLauncher* launcher);
  ~TThreadWaitForHLToExit() override;

 protected:
  void Execute() override;

 private:
  explicit TThreadWaitForHLToExit(TTarvexLauncher* launcher);

  std::shared_ptr<TLauncherLink> link_;
};
