// The diagnostics window: a disabled panel of manual request controls over
// two memos that show the HTTP traffic of the upload cycle.
#include "forms/Layouts.h"

namespace {

using K = TControlKind;

TFormLayout MakeHttpTestLayout() {
  TFormLayout form;
  form.ClassName = "THttpTestForm";
  form.Caption = "Quorvane Technologies, Inc. - COM Gateway, Diagnostics";
  form.Left = 256;
  form.Top = 497;
  form.Width = 517;
  form.Height = 499;
  form.Controls = {
      Control(K::Panel, "Panel1", "", 0, 0, 0, 201).Aligned(TAlign::Top).Disabled().Tab(0),
      Control(K::Label, "URLLabel", "Panel1", 8, 12, 0, 0).Text("URL"),
      Control(K::Label, "DataLabel", "Panel1", 8, 36, 0, 0).Text("Data"),
      Control(K::Label, "ProxyLabel", "Panel1", 8, 60, 0, 0).Text("Proxy"),
      Control(K::Label, "PortLabel", "Panel1", 136, 60, 0, 0).Text("Port"),
      Control(K::Label, "DateTimeLabel", "Panel1", 4, 84, 0, 0).Text("Modified Since Date/Time"),
      Control(K::Label, "QueryStringLabel", "Panel1", 8, 124, 0, 0).Text("QueryString"),
      Control(K::Label, "UrlSentLabel", "Panel1", 8, 156, 0, 0).Text("Url string sent"),
      Control(K::Edit, "URLEdit", "Panel1", 40, 8, 249, 21).Tab(0),
      Control(K::Edit, "DataEdit", "Panel1", 40, 32, 249, 21).Tab(1),
      Control(K::Edit, "ProxyHostEdit", "Panel1", 40, 56, 89, 21).Tab(2),
      Control(K::Edit, "ProxyPortEdit", "Panel1", 168, 56, 65, 21).Tab(3),
      Control(K::Edit, "DateTimeEdit", "Panel1", 136, 80, 97, 21).Tab(4),
      Control(K::Edit, "StringToSend", "Panel1", 88, 120, 393, 21).Tab(5),
      Control(K::Edit, "txtUrlStringSent", "Panel1", 88, 152, 393, 21).Tab(6),
      Control(K::Button, "GetButton", "Panel1", 296, 8, 49, 21).Text("&Get").Default().Tab(7),
      Control(K::Button, "PostButton", "Panel1", 296, 32, 49, 21).Text("&Post").Tab(8),
      Control(K::Button, "HeadButton", "Panel1", 296, 56, 49, 21).Text("&Head").Tab(9),
      Control(K::Button, "AbortButton", "Panel1", 296, 80, 49, 21)
          .Text("&Abort")
          .Disabled()
          .Tab(10),
      Control(K::Button, "Check64Button", "Panel1", 240, 80, 49, 21).Text("&Check64").Tab(11),
      Control(K::Button, "Button1", "Panel1", 384, 88, 73, 17).Text("LOCK OUT").Tab(12),
      Control(K::Memo, "DisplayMemo", "", 0, 0, 0, 128)
          .Text("DisplayMemo")
          .Aligned(TAlign::Top)
          .Font("Courier New", -11)
          .Scroll()
          .Tab(1),
      Control(K::Memo, "DocumentMemo", "", 0, 0, 0, 0)
          .Text("DocumentMemo")
          .Aligned(TAlign::Client)
          .Font("Courier New", -11)
          .Scroll()
          .Tab(2),
  };
  form.Menu = {
      {"View1", "&View", "", 0},
      {"mnuViewMessageQueue", "&Message Queue", "View1", kCommandViewMessageQueue},
  };
  return form;
}

}  // namespace

const TFormLayout& HttpTestLayout() {
  static const TFormLayout layout = MakeHttpTestLayout();
  return layout;
}
