// TAppGlobals: the playtester's settings while the program runs, loaded from
// the INI file beside the program file and saved on request; the paths of the
// settings and queue files; owner of the one game launcher. Created at
// start-up and owned by the report service; the main window edits it from its
// first showing. GUI thread only: the upload worker reads a copy of the
// settings that the report service renews at every upload tick.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/PlaytesterSettings.h"

class TTarvexLauncher;

// The library URL used until the playtester sets one; the build chooses it.
extern const char* const DefaultCentralLibraryURL;

class TAppGlobals {
 public:
  // Computes both paths, reads section "Data" (never creating the file) and
  // creates the launcher.
  TAppGlobals();
  virtual ~TAppGlobals();
  TAppGlobals(const TAppGlobals&) = delete;
  TAppGlobals& operator=(const TAppGlobals&) = delete;

  // Writes the settings; throws Exception naming the settings file when a key
  // cannot be written (the members keep their values).
  void SaveSettings();

  // The first top-level window whose title contains text, or nullptr.
  HWND FindWindowByTitle(const char* text);

  PlaytesterSettings Playtester;
  std::string IniFileName;
  std::string QueueFileName;
  int UserDataConfigured = 0;
  std::unique_ptr<TTarvexLauncher> Launcher;
};
