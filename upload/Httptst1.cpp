#include "upload/Httptst1.h"

#include "forms/Layouts.h"
#include "queue/Messagequeue.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "win/Application.h"

THttpTestForm* HttpTestForm = nullptr;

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

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& can_close) { FormCloseQuery(sender, can_close); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  mnuViewMessageQueue->OnClick = [this](TObject* sender) { mnuViewMessageQueueClick(sender); };
  timUploadMessages->OnTimer = [this](TObject* sender) { timUploadMessagesTimer(sender); };
}

void THttpTestForm::FormShow(TObject* /*Sender*/) {
  if (QueueCreated) return;
  // The settings holder is gone once the main window has closed: then there
  // is no queue file name to open, and no queue.
  if (frmConfig == nullptr || frmConfig->Globals == nullptr) return;
  QueueCreated = 1;
  ReportQueue = new TMessageQueue(frmConfig->Globals->QueueFileName);
  timUploadMessages->SetEnabled(true);
}

void THttpTestForm::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  if (Application->Terminated() || (frmConfig != nullptr && frmConfig->ExitConfirmed)) {
    CanClose = true;
    return;
  }
  CanClose = false;
  SetWindowState(wsMinimized);
}

void THttpTestForm::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  timUploadMessages->SetEnabled(false);
  delete ReportQueue;
  ReportQueue = nullptr;
  Application->ProcessMessages();
}

void THttpTestForm::mnuViewMessageQueueClick(TObject* /*Sender*/) {
  if (frmViewQueue != nullptr) frmViewQueue->Show();
}

void THttpTestForm::timUploadMessagesTimer(TObject* /*Sender*/) {}
