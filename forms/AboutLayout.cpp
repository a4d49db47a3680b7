// The About box: the program's icon and four values of its version block.
#include "forms/Layouts.h"

namespace {

using K = TControlKind;

TFormLayout MakeAboutLayout() {
  TFormLayout form;
  form.ClassName = "TAboutBox";
  form.Caption = "About";
  form.Width = 487;
  form.Height = 218;
  form.ClientSize = true;
  form.Border = TBorderStyle::Dialog;
  form.Position = TPosition::ScreenCenter;
  form.Controls = {
      Control(K::Panel, "Panel1", "", 8, 8, 473, 169).Bevels(TBevelCut::Lowered, TBevelCut::Raised),
      Control(K::Image, "ProgramIcon", "Panel1", 8, 8, 65, 57).Picture("PROGRAMICON", true),
      // Width 0: these labels size themselves to the values put into them.
      Control(K::Label, "ProductName", "Panel1", 88, 16, 0, 0).Text("Product Name"),
      Control(K::Label, "Version", "Panel1", 88, 40, 0, 0).Text("Version"),
      Control(K::Label, "Copyright", "Panel1", 8, 80, 0, 0).Text("Copyright"),
      Control(K::Label, "Comments", "Panel1", 8, 104, 449, 49).Text("Comments").Wrap(),
      Control(K::Button, "OKButton", "", 207, 180, 75, 25).Text("OK").Default().Result(mrOk).Tab(0),
  };
  return form;
}

}  // namespace

const TFormLayout& AboutLayout() {
  static const TFormLayout layout = MakeAboutLayout();
  return layout;
}
