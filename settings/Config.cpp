#include "settings/Config.h"

#include <cstdio>

#include "forms/Layouts.h"
#include "queue/core/Messagequeue.h"
#include "settings/Globals.h"
#include "settings/core/PlaytesterFields.h"
#include "win/gui/Application.h"
#include "win/gui/MessageBox.h"

TfrmConfig* frmConfig = nullptr;
int GameLaunched = 0;
int LaunchFailed = 0;
int GotoLinkBusy = 0;
int SettingsComplete = 0;

namespace {

const char kConfiguredCaption[] = "Quorvane Technologies, Inc. - COM Gateway Configuration";
const char kExitQuestion[] =
    "If you close down the COM Gateway, you will not be able to log reports from Tarvex.  "
    "Continue exiting?";
const char kNoQueueToCount[] =
    "The report queue is not open, so the unsent playtester reports cannot be counted now.";

// Lower case as the system's locale has it, then without the blanks around.
std::string CleanField(const TEdit* edit) {
  std::string text = edit->Text();
  if (!text.empty()) CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
  return TrimControlChars(text);
}

}  // namespace

TfrmConfig::TfrmConfig() : TForm(ConfigLayout()) {
  Panel1 = Find<TPanel>("Panel1");
  Label1 = Find<TLabel>("Label1");
  Label2 = Find<TLabel>("Label2");
  Label3 = Find<TLabel>("Label3");
  txtFirstName = Find<TEdit>("txtFirstName");
  txtLastName = Find<TEdit>("txtLastName");
  txtEMailAddress = Find<TEdit>("txtEMailAddress");
  Panel2 = Find<TPanel>("Panel2");
  Bevel1 = Find<TBevel>("Bevel1");
  Label4 = Find<TLabel>("Label4");
  Label5 = Find<TLabel>("Label5");
  txtCentralLibraryURL = Find<TEdit>("txtCentralLibraryURL");
  cmdOk = Find<TButton>("cmdOk");
  cmdCancel = Find<TButton>("cmdCancel");
  timLaunchHttpTestForm = FindTimer("timLaunchHttpTestForm");
  timGotoLink = FindTimer("timGotoLink");
  mnuFile = FindMenuItem("mnuFile");
  mnuExit = FindMenuItem("mnuExit");
  mnuHelp = FindMenuItem("mnuHelp");
  mnuAbout = FindMenuItem("mnuAbout");
  mnuUnsentMessagesCount = FindMenuItem("mnuUnsentMessagesCount");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& can_close) { FormCloseQuery(sender, can_close); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OnResize = [this](TObject* sender) { FormResize(sender); };
  cmdOk->OnClick = [this](TObject* sender) { cmdOkClick(sender); };
  cmdCancel->OnClick = [this](TObject* sender) { cmdCancelClick(sender); };
  mnuExit->OnClick = [this](TObject* sender) { mnuExitClick(sender); };
  mnuAbout->OnClick = [this](TObject* sender) { mnuAboutClick(sender); };
  mnuUnsentMessagesCount->OnClick = [this](TObject* sender) {
    mnuUnsentMessagesCountClick(sender);
  };
  timLaunchHttpTestForm->OnTimer = [this](TObject* sender) { timLaunchHttpTestFormTimer(sender); };
  timGotoLink->OnTimer = [this](TObject* sender) { timGotoLinkTimer(sender); };
  Label4->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                               int y) { Label4MouseDown(sender, button, shift, x, y); };
}

void TfrmConfig::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_RUN_TARVEX) {
    WMRunTarvex(Message);
    return;
  }
  TForm::Dispatch(Message);
}

void TfrmConfig::StartQuietly() { SetCaption(kConfiguredCaption); }

void TfrmConfig::TakeSettingsHolder() {
  Globals = SettingsHolder ? SettingsHolder() : nullptr;
  if (Globals == nullptr) {
    own_globals_ = std::make_unique<TAppGlobals>();
    Globals = own_globals_.get();
  }
}

void TfrmConfig::FormShow(TObject* /*Sender*/) {
  if (FirstShowDone) return;
  TakeSettingsHolder();
  FirstShowDone = 1;
  txtFirstName->SetText(Globals->Playtester.PlaytesterFirstName);
  txtLastName->SetText(Globals->Playtester.PlaytesterLastName);
  txtEMailAddress->SetText(Globals->Playtester.EMailAddress);
  txtCentralLibraryURL->SetText(Globals->Playtester.CentralLibraryURL);
  const bool configured = Globals->UserDataConfigured == 1;
  mnuFile->SetEnabled(configured);
  SettingsComplete = Globals->UserDataConfigured;
  cmdCancel->SetEnabled(configured);
  SetWindowState(wsNormal);
  timLaunchHttpTestForm->SetEnabled(true);
  // The first minimise is a launch request: a configured gateway starts the
  // game right after start-up.
  if (configured) SetWindowState(wsMinimized);
  timGotoLink->SetEnabled(true);
  SetCaption(kConfiguredCaption);
}

void TfrmConfig::cmdOkClick(TObject* /*Sender*/) {
  PlaytesterSettings fields;
  fields.PlaytesterFirstName = CleanField(txtFirstName);
  fields.PlaytesterLastName = CleanField(txtLastName);
  fields.EMailAddress = CleanField(txtEMailAddress);
  // A URL's path and query are case-sensitive: only its scheme and host are lowered.
  fields.CentralLibraryURL = NormaliseLibraryUrl(txtCentralLibraryURL->Text());
  const std::string blank = FirstBlankFieldMessage(fields);
  if (!blank.empty()) {
    ShowMessageBox(blank, "Error", MB_OK);
    return;
  }
  if (Globals == nullptr) return;  // closed: nothing left to save into
  Globals->Playtester = fields;
  Globals->UserDataConfigured = 1;
  // A failing save raises here: the window stays as it is and Ok retries.
  Globals->SaveSettings();
  cmdCancel->SetEnabled(true);
  mnuFile->SetEnabled(true);
  SetWindowState(wsMinimized);
  SettingsComplete = 1;
}

void TfrmConfig::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  if (SettingsComplete == 0) {
    CanClose = false;
    return;
  }
  if (ShowMessageBox(kExitQuestion, "Warning!", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) !=
      IDYES) {
    CanClose = false;
    return;
  }
  ExitConfirmed = 1;
  if (Diagnostics != nullptr) Diagnostics->Close();
  CanClose = true;
}

void TfrmConfig::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  closed_ = true;
  timGotoLink->SetEnabled(false);
  // Within the first second the diagnostics window has not been shown yet;
  // a closing window does not show it any more.
  diagnostics_show_pending_ = timLaunchHttpTestForm->Enabled();
  timLaunchHttpTestForm->SetEnabled(false);
  Globals = nullptr;
  own_globals_.reset();
  // Until the shutdown is certain the window stays without settings: they
  // can no longer be edited or confirmed.
  SetSettingsEditable(false);
}

void TfrmConfig::ExitVetoed() {
  ExitConfirmed = 0;
  if (!closed_) return;
  closed_ = false;
  TakeSettingsHolder();
  SetSettingsEditable(true);
  timGotoLink->SetEnabled(true);
  timLaunchHttpTestForm->SetEnabled(diagnostics_show_pending_);
}

void TfrmConfig::SetSettingsEditable(bool editable) {
  for (TEdit* edit : {txtFirstName, txtLastName, txtEMailAddress, txtCentralLibraryURL}) {
    edit->SetEnabled(editable);
  }
  cmdOk->SetEnabled(editable);
}

void TfrmConfig::cmdCancelClick(TObject* /*Sender*/) { SetWindowState(wsMinimized); }

void TfrmConfig::mnuExitClick(TObject* /*Sender*/) { Close(); }

void TfrmConfig::mnuAboutClick(TObject* /*Sender*/) {
  if (ShowAboutBox) ShowAboutBox();
}

void TfrmConfig::mnuUnsentMessagesCountClick(TObject* /*Sender*/) {
  TMessageQueue* queue = QueueProvider ? QueueProvider() : nullptr;
  if (queue == nullptr) {
    ShowMessageBox(kNoQueueToCount, "Statistics", MB_OK);
    return;
  }
  char text[1024];
  std::snprintf(text, sizeof(text), "There are %d playtester reports that need sending.",
                queue->GetMessageCount());
  ShowMessageBox(text, "Statistics", MB_OK);
}

void TfrmConfig::timLaunchHttpTestFormTimer(TObject* /*Sender*/) {
  if (Diagnostics != nullptr) {
    Diagnostics->Show();
    Diagnostics->Hide();
  }
  timLaunchHttpTestForm->SetEnabled(false);
}

void TfrmConfig::Label4MouseDown(TObject* /*Sender*/, TMouseButton Button, TShiftState Shift,
                                 int /*X*/, int /*Y*/) {
  if (Button != mbLeft || !(Shift & ssCtrl) || !(Shift & ssShift)) return;
  if (Diagnostics == nullptr) return;
  Diagnostics->Show();
  Diagnostics->BringToFront();
}
