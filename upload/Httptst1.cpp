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
  OnShow = [this](TObject*) { DrawPending(); };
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

// A hidden window's controls are left alone: each change costs the GUI thread
// (the COM apartment) up to milliseconds under Wine, a dozen times a request.
// What changed meanwhile is kept in pending_ and drawn when it is shown.

void THttpTestForm::ShowGetArguments(const std::string& url, const std::string& proxy_host,
                                     const std::string& proxy_port, const std::string& query,
                                     const std::string& modified_since) {
  pending_.arguments = TArguments{url, proxy_host, proxy_port, query, modified_since};
  if (Visible()) DrawPending();
}

void THttpTestForm::ShowUrlSent(const std::string& url) {
  pending_.url_sent = url;
  if (Visible()) DrawPending();
}

void THttpTestForm::ClearTraffic() {
  pending_.traffic = std::string();
  pending_.document = std::string();
  if (Visible()) DrawPending();
}

void THttpTestForm::AddTrafficLine(const std::string& line) {
  if (Visible() && !pending_.traffic) {
    DisplayMemo->Lines.Add(line);
    return;
  }
  if (!pending_.traffic) pending_.traffic = DisplayMemo->Lines.Text();
  if (!pending_.traffic->empty()) *pending_.traffic += "\r\n";
  *pending_.traffic += line;
  if (Visible()) DrawPending();
}

void THttpTestForm::ShowDocument(const std::string& text) {
  pending_.document = text;
  if (Visible()) DrawPending();
}

void THttpTestForm::EnableRequestButtons(bool enable) {
  pending_.buttons_enabled = enable;
  if (Visible()) DrawPending();
}

void THttpTestForm::DrawPending() {
  if (pending_.arguments) {
    URLEdit->SetText(pending_.arguments->url);
    ProxyHostEdit->SetText(pending_.arguments->proxy_host);
    ProxyPortEdit->SetText(pending_.arguments->proxy_port);
    StringToSend->SetText(pending_.arguments->query);
    DateTimeEdit->SetText(pending_.arguments->modified_since);
  }
  if (pending_.url_sent) txtUrlStringSent->SetText(*pending_.url_sent);
  if (pending_.traffic) DisplayMemo->Lines.SetText(*pending_.traffic);
  if (pending_.document) DocumentMemo->Lines.SetText(*pending_.document);
  if (pending_.buttons_enabled) {
    const bool enable = *pending_.buttons_enabled;
    GetButton->SetEnabled(enable);
    PostButton->SetEnabled(enable);
    HeadButton->SetEnabled(enable);
    AbortButton->SetEnabled(!enable);
  }
  pending_ = TPending();
}
