// TfrmConfig: the program's main window (window class "TfrmConfig"). The
// playtester enters and confirms the settings here; it takes up the settings
// holder at its first showing, shows and hides the diagnostics window one
// second later, refuses to close until the settings are complete and asks
// before closing. It also hosts the launch requests (resize, message 33168,
// timGotoLink).
//
// Globals is null before the first showing and again after the window closed
// (FormClose lets go of it; if the application's shutdown is then vetoed,
// ExitVetoed takes it up again): code reaching it must check. GUI thread only.
//
// The window knows no other window: the entry point hands it the settings
// holder and the report queue (both the report service's), the About box and
// the diagnostics window as the links below.
#pragma once

#include <functional>
#include <memory>

#include "win/gui/Controls.h"
#include "win/gui/Events.h"
#include "win/gui/Form.h"
#include "win/gui/Menu.h"
#include "win/gui/Timer.h"

class TAppGlobals;
class TMessageQueue;

// The diagnostics window as the main window drives it. Each call does nothing
// while that window does not exist.
class DiagnosticsWindowControl {
 public:
  virtual ~DiagnosticsWindowControl() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void BringToFront() = 0;  // enabled and in front of the others
  virtual void Close() = 0;
};

// Posted by a second start of the program: start the game.
constexpr UINT WM_RUN_TARVEX = WM_APP + 400;  // 33168

// Launch flags (0 or 1) of this unit, shared with the launch requests.
extern int GameLaunched;
extern int LaunchFailed;
extern int GotoLinkBusy;
// 1 once the settings are complete (read from the file or confirmed with Ok).
extern int SettingsComplete;

class TfrmConfig : public TForm {
 public:
  TfrmConfig();

  TPanel* Panel1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* txtFirstName;
  TEdit* txtLastName;
  TEdit* txtEMailAddress;
  TPanel* Panel2;
  TBevel* Bevel1;
  TLabel* Label4;
  TLabel* Label5;
  TEdit* txtCentralLibraryURL;
  TButton* cmdOk;
  TButton* cmdCancel;
  TTimer* timLaunchHttpTestForm;
  TTimer* timGotoLink;
  TMenuItem* mnuFile;
  TMenuItem* mnuExit;
  TMenuItem* mnuHelp;
  TMenuItem* mnuAbout;
  TMenuItem* mnuUnsentMessagesCount;

  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void cmdOkClick(TObject* Sender);
  void cmdCancelClick(TObject* Sender);
  void mnuExitClick(TObject* Sender);
  void mnuAboutClick(TObject* Sender);
  void mnuUnsentMessagesCountClick(TObject* Sender);
  void timLaunchHttpTestFormTimer(TObject* Sender);
  void Label4MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  // Launch requests (ConfigLaunchRequests.cpp).
  void FormResize(TObject* Sender);
  void WMRunTarvex(TMessage& Message);
  void timGotoLinkTimer(TObject* Sender);

  // Routes WM_RUN_TARVEX to WMRunTarvex, everything else to the form.
  void Dispatch(TMessage& Message) override;

  // A start that the playtester did not ask for: the window stays unshown,
  // but carries its caption at once, so that a start by the playtester finds
  // this copy and hands over to it (which then does the first showing).
  void StartQuietly();

  // The shutdown that followed FormClose was vetoed (a COM client still holds
  // an object and the playtester chose to keep running): the window works
  // again as before the exit, with its settings, its launch requests and
  // the exit to be confirmed anew. Nothing when the window did not close.
  void ExitVetoed();

  // Links to the rest of the program; an empty link stands for a part that is
  // not there (as in tests of this window alone).
  std::function<TAppGlobals*()> SettingsHolder;    // without it the window makes its own
  std::function<TMessageQueue*()> QueueProvider;  // the report queue now, or nullptr
  std::function<void()> ShowAboutBox;
  DiagnosticsWindowControl* Diagnostics = nullptr;  // not owned

  int FirstShowDone = 0;
  TAppGlobals* Globals = nullptr;  // from the first showing until closing
  int ExitConfirmed = 0;

 private:
  void TakeSettingsHolder();  // the linked holder, or one of its own
  void SetSettingsEditable(bool editable);

  std::unique_ptr<TAppGlobals> own_globals_;  // when no holder is linked
  bool closed_ = false;                       // FormClose ran, the exit may still be vetoed
  bool diagnostics_show_pending_ = false;     // timLaunchHttpTestForm was still to fire
};

extern TfrmConfig* frmConfig;
