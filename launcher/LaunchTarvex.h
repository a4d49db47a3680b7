// The game launcher: finds Half-Life through the registry, writes the
// goto.cfg console script, starts HL.EXE and watches it until it ends.
// One per process, owned by TAppGlobals; Launch runs on the GUI thread, the
// waiting thread shares ProcessHandle and InstallPath under Lock.
#pragma once

#include <windows.h>

#include <string>

class TCriticalSection;

class TTarvexLauncher {
 public:
  TTarvexLauncher();
  virtual ~TTarvexLauncher();

  // map and coordinates are caller-owned, writable, zero-terminated texts
  // that Launch may change in place. Raises Exception when the game cannot be
  // found or started or the coordinates are incomplete; returns quietly while
  // a game started by us still runs.
  void Launch(char* map, char* coordinates);

  // Deletes installPath\tarvex\goto.cfg and, unless DeleteOnly, writes it anew
  // from the three coordinates in the text (cut into tokens in place).
  void WriteGotoConfig(const std::string& installPath, char* coordinates, int DeleteOnly);

  bool IsRunning();
  HANDLE GetProcessHandle();
  void SetProcessHandle(HANDLE handle);

  HANDLE ProcessHandle = nullptr;
  TCriticalSection* Lock = nullptr;
  std::string InstallPath;
};
