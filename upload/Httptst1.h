// THttpTestForm: the diagnostics window (window class "THttpTestForm"). Home
// of the upload machinery: it owns the report queue from its first showing
// until it closes, the upload timer and the HTTP client, and shows the HTTP
// traffic of the upload cycle as it happens. Closing is refused (the window
// minimises instead) unless the exit was confirmed in the main window or the
// application is ending. A panel of manual request controls stays disabled.
// GUI thread only; HttpGet runs a nested message loop while it waits.
//
// The window knows no other window: the entry point hands it the settings,
// the main window's exit confirmation and the queue viewer as links.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "upload/core/UploadCycle.h"

#include "win/gui/Controls.h"
#include "win/gui/Events.h"
#include "win/gui/Form.h"
#include "win/net/HttpClient.h"
#include "win/gui/Menu.h"
#include "win/gui/Timer.h"

class TMessageQueue;

// The settings holder as the diagnostics window reads it, at every use. While
// there is no holder (the main window has not shown yet, or has closed) the
// playtester values are all empty, so a request cannot succeed.
class DiagnosticsSettingsSource : public PlaytesterSettingsSource {
 public:
  virtual bool HasSettings() const = 0;
  // The queue file's path; asked only while HasSettings().
  virtual std::string QueueFileName() const = 0;
};

// The folder of the running program file, with its trailing separator.
std::string ProgramFolder();

class THttpTestForm : public TForm {
 public:
  THttpTestForm();
  ~THttpTestForm() override;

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
  THttpClient HttpCli1;

  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void mnuViewMessageQueueClick(TObject* Sender);
  // The upload tick (UploadCycle) on the real queue, HttpGet and GUIDs. Its
  // errors are shown in the standard error box, one box at a time: an error
  // raised while an earlier one is still on screen waits for it (the same
  // text only once), and uploads go on meanwhile.
  void timUploadMessagesTimer(TObject* Sender);

  // The one GET exchange with the library (HttpGet.cpp): composes url + "?" +
  // query (an empty url sends the empty URL), logs the exchange in the memos,
  // writes the body to the document file in DocumentFolder (kept in memory
  // instead when that file cannot be written) and returns
  // the status with the body's lines joined in response. A failed request
  // (status 400 or above, or no answer) is logged and returned as its status
  // (always 400 or above) with an empty response. Throws Exception
  // "Appended string to send is too long." when url and query together need
  // 10240 bytes or more (nothing changed yet), and for an invalid
  // modified-since text or an unreadable document file.
  int HttpGet(const char* url, const char* proxy_host, const char* proxy_port, const char* query,
              const char* modified_since, std::string& response);

  // Get, Post and Head enabled when enable is true, Abort when it is false.
  void EnableRequestButtons(bool enable);

  // Events of HttpCli1.
  void HttpCli1Command(TObject* Sender, const std::string& line);
  void HttpCli1DocBegin(TObject* Sender);
  void HttpCli1DocEnd(TObject* Sender);
  void HttpCli1RequestDone(TObject* Sender, THttpRequest request, unsigned error);

  // The manual request panel (HttpManualRequests.cpp).
  void GetButtonClick(TObject* Sender);
  void PostButtonClick(TObject* Sender);
  void HeadButtonClick(TObject* Sender);
  void AbortButtonClick(TObject* Sender);
  void Check64ButtonClick(TObject* Sender);
  void Button1Click(TObject* Sender);

  // Links to the rest of the program; an empty link stands for a part that is
  // not there. Without settings the first showing opens no queue.
  DiagnosticsSettingsSource* Settings = nullptr;  // not owned
  std::function<bool()> ExitConfirmed;            // the exit was confirmed in the main window
  std::function<void()> ShowQueueViewer;

  // Where the document file is written, with its trailing separator: the
  // program's own folder, beside the queue and settings files (the current
  // directory of a program started by COM is often a system folder).
  std::string DocumentFolder = ProgramFolder();

  // 1 from the first showing on; the upload tick does nothing before.
  int QueueCreated = 0;
  // The report queue: exists from the first showing until FormClose.
  TMessageQueue* ReportQueue = nullptr;

 private:
  void ShowTickError(const std::string& text);
  // Shows the document file in DocumentMemo and appends its lines, joined
  // without breaks, to joined_lines. Throws Exception when it cannot be read.
  void LoadDocument(std::string& joined_lines);
  // Names the document file of a request to url; nothing received yet.
  void StartDocument(const std::string& url);
  // Prepares HttpCli1 for a manual request from the panel's fields.
  void PrepareManualRequest();
  // The document file of the last request (its name and full path), whether
  // its body began, the body as received, and whether the file holds it all.
  std::string document_name_;
  std::string document_path_;
  bool document_started_ = false;
  std::string document_body_;
  bool document_in_file_ = false;
  std::deque<std::string> pending_tick_errors_;
  bool showing_tick_error_ = false;
};

extern THttpTestForm* HttpTestForm;

// Reads a modified-since text with the user's locale (as the date-time
// conversion of the framework does) and gives it as an HTTP-date. Throws
// Exception "'<text>' is not a valid date and time" otherwise.
std::string HttpDateFromLocalText(const std::string& text);
