#include "upload/Httptst1.h"

#include <commctrl.h>

#include "forms/Layouts.h"
#include "win/gui/Application.h"

THttpTestForm* HttpTestForm = nullptr;

namespace {

// The hint of the URL field, shown while the mouse rests on it. The field sits
// on a disabled panel, whose mouse messages go to the form, so the tool is a
// rectangle of the form's client area.
void AddHint(TForm& form, TControl& control, const char* text) {
  INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             form.Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
  if (tip == nullptr) return;  // only a hint
  TOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = form.Handle();
  tool.uId = 1;
  GetWindowRect(control.Handle(), &tool.rect);
  MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&tool.rect), 2);
  tool.lpszText = const_cast<char*>(text);
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

THttpTestForm::THttpTestForm() : TForm(HttpTestLayout()) {
  Panel1 = Find<TPanel>("Panel1");
  URLEdit = Find<TEdit>("URLEdit");
  DataEdit = Find<TEdit>("DataEdit");
  ProxyHostEdit = Find<TEdit>("ProxyHostEdit");
  ProxyPortEdit = Find<TEdit>("ProxyPortEdit");
  DateTimeEdit = Find<TEdit>("DateTimeEdit");
  StringToSend = Find<TEdit>("StringToSend");
  txtUrlStringSent = Find<TEdit>("txtUrlStringSent");
  GetButton = Find<TButton>("GetButton");
  PostButton = Find<TButton>("PostButton");
  HeadButton = Find<TButton>("HeadButton");
  AbortButton = Find<TButton>("AbortButton");
  Check64Button = Find<TButton>("Check64Button");
  Button1 = Find<TButton>("Button1");
  DisplayMemo = Find<TMemo>("DisplayMemo");
  DocumentMemo = Find<TMemo>("DocumentMemo");
  View1 = FindMenuItem("View1");
  mnuViewMessageQueue = FindMenuItem("mnuViewMessageQueue");
  AddHint(*this, *URLEdit, "protocol://[user[:password]@]server[:port]/path");

  OnCloseQuery = [this](TObject* sender, bool& can_close) { FormCloseQuery(sender, can_close); };
  mnuViewMessageQueue->OnClick = [this](TObject* sender) { mnuViewMessageQueueClick(sender); };

  GetButton->OnClick = [this](TObject* sender) { GetButtonClick(sender); };
  PostButton->OnClick = [this](TObject* sender) { PostButtonClick(sender); };
  HeadButton->OnClick = [this](TObject* sender) { HeadButtonClick(sender); };
  AbortButton->OnClick = [this](TObject* sender) { AbortButtonClick(sender); };
  Check64Button->OnClick = [this](TObject* sender) { Check64ButtonClick(sender); };
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
}

void THttpTestForm::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  if (Application->Terminated() || (ExitConfirmed && ExitConfirmed())) {
    CanClose = true;
    return;
  }
  CanClose = false;
  SetWindowState(wsMinimized);
}

void THttpTestForm::mnuViewMessageQueueClick(TObject* /*Sender*/) {
  if (ShowQueueViewer) ShowQueueViewer();
}

void THttpTestForm::ShowGetArguments(const std::string& url, const std::string& proxy_host,
                                     const std::string& proxy_port, const std::string& query,
                                     const std::string& modified_since) {
  URLEdit->SetText(url);
  ProxyHostEdit->SetText(proxy_host);
  ProxyPortEdit->SetText(proxy_port);
  StringToSend->SetText(query);
  DateTimeEdit->SetText(modified_since);
}

void THttpTestForm::ShowUrlSent(const std::string& url) { txtUrlStringSent->SetText(url); }

void THttpTestForm::ClearTraffic() {
  DisplayMemo->Lines.Clear();
  DocumentMemo->Lines.Clear();
}

void THttpTestForm::AddTrafficLine(const std::string& line) { DisplayMemo->Lines.Add(line); }

void THttpTestForm::ShowDocument(const std::string& text) { DocumentMemo->Lines.SetText(text); }

void THttpTestForm::EnableRequestButtons(bool enable) {
  GetButton->SetEnabled(enable);
  PostButton->SetEnabled(enable);
  HeadButton->SetEnabled(enable);
  AbortButton->SetEnabled(!enable);
}
