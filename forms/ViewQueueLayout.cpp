// The queue viewer: one list box line per queued report.
#include "forms/Layouts.h"

namespace {

TFormLayout MakeViewQueueLayout() {
  TFormLayout form;
  form.ClassName = "TfrmViewQueue";
  form.Caption = "frmViewQueue";
  form.Left = 1850;
  form.Top = 538;
  form.Width = 432;
  form.Height = 347;
  form.Controls = {
      Control(TControlKind::ListBox, "lstQueueMessages", "", 8, 8, 409, 273).Items(13).Tab(0),
  };
  form.Timers = {{"Timer1", 1000, true}};
  return form;
}

}  // namespace

const TFormLayout& ViewQueueLayout() {
  static const TFormLayout layout = MakeViewQueueLayout();
  return layout;
}
