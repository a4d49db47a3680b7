// THttpTestForm: the diagnostics window (window class "THttpTestForm"). Home
// of the upload machinery: it owns the report queue from its first showing
// until it closes, and the upload timer. It shows the HTTP traffic of the
// upload cycle. Closing is refused (the window minimises instead) unless the
// exit was confirmed in the main window or the application is ending.
// GUI thread only.
#pragma once

#include "win/Controls.h"
#include "win/Events.h"
#include "win/Form.h"
#include "win/Menu.h"
#include "win/Timer.h"

class TMessageQueue;

class THttpTestForm : public TForm {
 public:
  THttpTestForm();

  TPanel* Panel1;
  TEdit* URLEdit;
  TEdit* DataEdit;
  TEdit* ProxyHostEdit;
  TEdit* ProxyPortEdit;
  TEdit* DateTimeEdit;
  TEdit* StringToSend;
  TEdit* txtUrlStringSent;
  TButton* GetButton;
  TButton* PostButton;
  TButton* HeadButton;
  TButton* AbortButton;
  TButton* Check64Button;
  TButton* Button1;
  TMemo* DisplayMemo;
  TMemo* DocumentMemo;
  TMenuItem* View1;
  TMenuItem* mnuViewMessageQueue;
  TTimer* timUploadMessages;

  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void mnuViewMessageQueueClick(TObject* Sender);
  void timUploadMessagesTimer(TObject* Sender);

  // 1 from the first showing on; the upload tick does nothing before.
  int QueueCreated = 0;
  // The report queue: exists from the first showing until FormClose.
  TMessageQueue* ReportQueue = nullptr;
};

extern THttpTestForm* HttpTestForm;
