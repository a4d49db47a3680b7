#include "upload/Httptst1.h"

#include <commctrl.h>

#include <algorithm>

#include "forms/Layouts.h"
#include "queue/core/Messagequeue.h"
#include "upload/Guid.h"
#include "upload/core/ReportQueueUpload.h"
#include "upload/core/UploadCycle.h"
#include "win/gui/Application.h"

THttpTestForm* HttpTestForm = nullptr;

// Set while an upload tick works, for the whole process: a tick that starts
// while another one waits for an answer returns at once.
static int UploadBusy = 0;

namespace {

// The cycle's requests: the library URL and query, no proxy, no modified-since.
class FormTransport : public LibraryTransport {
 public:
  explicit FormTransport(THttpTestForm& form) : form_(form) {}
  int Get(const std::string& url, const std::string& query, std::string& response) override {
    return form_.HttpGet(url.c_str(), "", "80", query.c_str(), "", response);
  }

 private:
  THttpTestForm& form_;
};

class GeneratorGuids : public RecordGuidSource {
 public:
  std::string NewGuidText() override { return generator_.GetGUIDAsString(); }

 private:
  TGUIDGenerator generator_;  // one per working tick
};

// The linked settings, or none at all when there is no link.
class LinkedSettings : public PlaytesterSettingsSource {
 public:
  explicit LinkedSettings(const DiagnosticsSettingsSource* source) : source_(source) {}
  PlaytesterSettings Current() const override {
    return source_ != nullptr ? source_->Current() : PlaytesterSettings();
  }

 private:
  const DiagnosticsSettingsSource* source_;
};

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
  timUploadMessages = FindTimer("timUploadMessages");
  AddHint(*this, *URLEdit, "protocol://[user[:password]@]server[:port]/path");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& can_close) { FormCloseQuery(sender, can_close); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  mnuViewMessageQueue->OnClick = [this](TObject* sender) { mnuViewMessageQueueClick(sender); };
  timUploadMessages->OnTimer = [this](TObject* sender) { timUploadMessagesTimer(sender); };

  GetButton->OnClick = [this](TObject* sender) { GetButtonClick(sender); };
  PostButton->OnClick = [this](TObject* sender) { PostButtonClick(sender); };
  HeadButton->OnClick = [this](TObject* sender) { HeadButtonClick(sender); };
  AbortButton->OnClick = [this](TObject* sender) { AbortButtonClick(sender); };
  Check64Button->OnClick = [this](TObject* sender) { Check64ButtonClick(sender); };
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  HttpCli1.OnCommand = [this](const std::string& line) { HttpCli1Command(&HttpCli1, line); };
  HttpCli1.OnDocBegin = [this] { HttpCli1DocBegin(&HttpCli1); };
  HttpCli1.OnDocEnd = [this] { HttpCli1DocEnd(&HttpCli1); };
  HttpCli1.OnRequestDone = [this](THttpRequest request, unsigned error) {
    HttpCli1RequestDone(&HttpCli1, request, error);
  };
}

THttpTestForm::~THttpTestForm() {
  // Normally FormClose has released the queue; a form destroyed without
  // closing must not leak it either.
  delete ReportQueue;
  ReportQueue = nullptr;
}

void THttpTestForm::FormShow(TObject* /*Sender*/) {
  if (QueueCreated) return;
  // The settings holder is gone once the main window has closed: then there
  // is no queue file name to open, and no queue.
  if (Settings == nullptr || !Settings->HasSettings()) return;
  QueueCreated = 1;
  ReportQueue = new TMessageQueue(Settings->QueueFileName());
  timUploadMessages->SetEnabled(true);
}

void THttpTestForm::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  if (Application->Terminated() || (ExitConfirmed && ExitConfirmed())) {
    CanClose = true;
    return;
  }
  CanClose = false;
  SetWindowState(wsMinimized);
}

void THttpTestForm::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  timUploadMessages->SetEnabled(false);
  // A tick waiting for an answer finds the queue gone (ReportQueueUpload
  // reads this member) and ends without touching it.
  delete ReportQueue;
  ReportQueue = nullptr;
  HttpCli1.Abort();
  Application->ProcessMessages();
}

void THttpTestForm::mnuViewMessageQueueClick(TObject* /*Sender*/) {
  if (ShowQueueViewer) ShowQueueViewer();
}

void THttpTestForm::timUploadMessagesTimer(TObject* /*Sender*/) {
  if (QueueCreated == 0 || UploadBusy == 1) return;  // before making a GUID generator
  ReportQueueUpload queue(ReportQueue);
  FormTransport transport(*this);
  GeneratorGuids guids;
  LinkedSettings settings(Settings);
  UploadCycle cycle(queue, transport, guids, settings);
  try {
    cycle.Tick(QueueCreated, UploadBusy);
  } catch (const std::exception& error) {
    ShowTickError(error.what());
  }
}

void THttpTestForm::ShowTickError(const std::string& text) {
  if (std::find(pending_tick_errors_.begin(), pending_tick_errors_.end(), text) ==
      pending_tick_errors_.end()) {
    pending_tick_errors_.push_back(text);
  }
  // The box runs a nested loop in which later ticks run and may fail too:
  // they queue their text here rather than stacking boxes every five seconds.
  if (showing_tick_error_) return;
  showing_tick_error_ = true;
  while (!pending_tick_errors_.empty()) {
    Application->ShowException(pending_tick_errors_.front());
    pending_tick_errors_.pop_front();
  }
  showing_tick_error_ = false;
}

void THttpTestForm::EnableRequestButtons(bool enable) {
  GetButton->SetEnabled(enable);
  PostButton->SetEnabled(enable);
  HeadButton->SetEnabled(enable);
  AbortButton->SetEnabled(!enable);
}
