// The main window's launch requests: its first minimise, the message of a
// second start and the poll for launch-request windows. All three start the
// game through the settings holder's launcher; a failed launch is shown and
// the program is asked to end.
//
// After the window has closed (a vetoed shutdown leaves it open without its
// settings holder) there is no launcher, and the requests do nothing.
#include <string>

#include "core/Exception.h"
#include "launcher/LaunchTarvex.h"
#include "launcher/core/LaunchRules.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "win/gui/Application.h"

namespace {

// Runs one launch. Our own errors (Exception) are shown in the standard error
// box, which is modal but keeps dispatching messages, and then the program is
// asked to end; the shutdown hooks may veto that. Other errors pass on.
template <class LaunchStep>
void GuardedLaunch(LaunchStep launch) {
  try {
    launch();
    GameLaunched = 1;
  } catch (const Exception& error) {
    Application->ShowException(error);
    LaunchFailed = 1;
    Application->Terminate();
  }
}

void LaunchWithoutMap(TTarvexLauncher* launcher) {
  GuardedLaunch([launcher] {
    char map[] = "";
    char coordinates[] = "";
    launcher->Launch(map, coordinates);
  });
}

// Clears GotoLinkBusy however the poll tick ends.
struct GotoLinkBusyScope {
  GotoLinkBusyScope() { GotoLinkBusy = 1; }
  ~GotoLinkBusyScope() { GotoLinkBusy = 0; }
};

}  // namespace

void TfrmConfig::FormResize(TObject* /*Sender*/) {
  if (WindowState() != wsMinimized || GameLaunched == 1 || LaunchFailed == 1) return;
  if (Globals == nullptr) return;
  LaunchWithoutMap(Globals->Launcher.get());
}

void TfrmConfig::WMRunTarvex(TMessage& /*Message*/) {
  // A quiet copy (never shown) takes the playtester's start as the restore
  // of its window: the first showing follows, and with it the first launch.
  if (FirstShowDone == 0) {
    Application->Restore();
    return;
  }
  // Every such message launches; the launcher itself ignores it while the
  // game runs.
  if (Globals == nullptr) return;
  LaunchWithoutMap(Globals->Launcher.get());
}

void TfrmConfig::timGotoLinkTimer(TObject* /*Sender*/) {
  // The error box of a failed launch keeps the timer ticking: those ticks
  // must not take another request meanwhile.
  if (GotoLinkBusy == 1) return;
  GotoLinkBusyScope busy;
  if (Globals == nullptr) return;
  TTarvexLauncher* launcher = Globals->Launcher.get();
  // While the game runs a request window waits for the first tick after it.
  if (launcher->IsRunning()) return;
  HWND request = Globals->FindWindowByTitle(kLaunchRequestMarker);
  if (request == nullptr) return;
  char title[kTitleBufferSize] = {};
  if (GetWindowTextA(request, title, kTitleBufferSize - 1) <= 0) return;
  // Taken once only, whatever becomes of it: close it before reading it.
  PostMessageA(request, WM_SYSCOMMAND, SC_CLOSE, 0);
  GuardedLaunch([launcher, &title] {
    LaunchRequest parts = ReadLaunchRequestTitle(title);
    launcher->Launch(&parts.map[0], &parts.coordinates[0]);
  });
}
