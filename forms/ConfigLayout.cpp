// The main window: the playtester's settings, the library URL behind a
// warning, Ok and Cancel, and the File and Help menus.
#include "forms/Layouts.h"

namespace {

using K = TControlKind;

const char kUrlWarning[] =
    "Do not change this field unless you have been asked to.  \r\n"
    "Putting the wrong URL here will prevent your reports from \r\n"
    "reaching the central report library!";

TFormLayout MakeConfigLayout() {
  TFormLayout form;
  form.ClassName = "TfrmConfig";
  form.Caption = "LOADING COM GATE...";
  form.Left = 24;
  form.Top = 13;
  form.Width = 517;
  form.Height = 346;
  form.ClientSize = true;
  form.Border = TBorderStyle::Single;
  form.MinimizeBox = false;
  form.MaximizeBox = false;
  form.Icon = "MAINICON";
  form.Controls = {
      Control(K::Panel, "Panel1", "", 0, 0, 513, 137).Tab(0),
      Control(K::Label, "Label1", "Panel1", 40, 16, 50, 13).Text("First Name"),
      Control(K::Label, "Label2", "Panel1", 40, 48, 51, 13).Text("Last Name"),
      Control(K::Label, "Label3", "Panel1", 24, 80, 67, 13).Text("EMail Address"),
      Control(K::Edit, "txtFirstName", "Panel1", 104, 16, 361, 21).Tab(0),
      Control(K::Edit, "txtLastName", "Panel1", 104, 48, 361, 21).Tab(1),
      Control(K::Edit, "txtEMailAddress", "Panel1", 104, 80, 361, 21).Tab(2),
      Control(K::Panel, "Panel2", "", 0, 144, 513, 161).Tab(1),
      // The warning text lies inside the frame: listed first, it stays on top.
      Control(K::Label, "Label4", "Panel2", 24, 26, 272, 39)
          .Text(kUrlWarning)
          .Color(RGB(255, 0, 0)),
      Control(K::Bevel, "Bevel1", "Panel2", 16, 16, 449, 65),
      Control(K::Label, "Label5", "Panel2", 16, 96, 88, 13).Text("Central library URL"),
      Control(K::Edit, "txtCentralLibraryURL", "Panel2", 16, 116, 449, 21).Tab(0),
      Control(K::Button, "cmdOk", "", 400, 312, 113, 33).Text("Ok").Default().Tab(2),
      Control(K::Button, "cmdCancel", "", 288, 312, 105, 33)
          .Text("Cancel")
          .Cancel()
          .Disabled()
          .Tab(3),
  };
  form.Menu = {
      {"mnuFile", "&File", "", 0},
      {"mnuExit", "E&xit", "mnuFile", kCommandExit},
      {"mnuHelp", "&Help", "", 0},
      {"mnuAbout", "&About", "mnuHelp", kCommandAbout},
      {"mnuUnsentMessagesCount", "&Unsent Report Count", "mnuHelp", kCommandUnsentReportCount},
  };
  form.Timers = {
      {"timLaunchHttpTestForm", 1000, false},
      {"timGotoLink", 1000, false},
  };
  return form;
}

}  // namespace

const TFormLayout& ConfigLayout() {
  static const TFormLayout layout = MakeConfigLayout();
  return layout;
}
