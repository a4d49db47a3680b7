// THttpTestForm: the diagnostics window (window class "THttpTestForm"). It
// shows the HTTP traffic of the upload cycle as it happens: the report
// service's library exchange writes into it through HttpTrafficView. While
// hidden (most of the time) it only keeps what changed, and draws it when it
// is shown. Closing
// is refused (the window minimises instead) unless the exit was confirmed in
// the main window or the application is ending. A panel of manual request
// controls stays disabled; its handlers work from code. GUI thread only.
//
// The window owns nothing of the upload: the entry point links it to the
// exchange (for the manual requests), the main window's exit confirmation
// and the queue viewer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "upload/LibraryExchange.h"
#include "win/gui/Controls.h"
#include "win/gui/Events.h"
#include "win/gui/Form.h"
#include "win/gui/Menu.h"

class THttpTestForm : public TForm, public HttpTrafficView {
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

  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void mnuViewMessageQueueClick(TObject* Sender);

  // HttpTrafficView: the request fields, the memos and the request buttons.
  void ShowGetArguments(const std::string& url, const std::string& proxy_host,
                        const std::string& proxy_port, const std::string& query,
                        const std::string& modified_since) override;
  void ShowUrlSent(const std::string& url) override;
  void ClearTraffic() override;
  void AddTrafficLine(const std::string& line) override;
  void ShowDocument(const std::string& text) override;
  void EnableRequestButtons(bool enable) override;

  // The manual request panel (HttpManualRequests.cpp).
  void GetButtonClick(TObject* Sender);
  void PostButtonClick(TObject* Sender);
  void HeadButtonClick(TObject* Sender);
  void AbortButtonClick(TObject* Sender);
  void Check64ButtonClick(TObject* Sender);
  void Button1Click(TObject* Sender);

  // Links to the rest of the program; an empty link stands for a part that is
  // not there.
  TLibraryExchange* Exchange = nullptr;  // not owned; the manual requests use it
  std::function<bool()> ExitConfirmed;   // the exit was confirmed in the main window
  std::function<void()> ShowQueueViewer;

 private:
  struct TArguments {
    std::string url, proxy_host, proxy_port, query, modified_since;
  };
  // What the controls are to show once the window is shown: the changes that
  // came while it was hidden (empty: as the control shows it).
  struct TPending {
    std::optional<TArguments> arguments;
    std::optional<std::string> url_sent, traffic, document;
    std::optional<bool> buttons_enabled;
  };
  void DrawPending();

  TPending pending_;
};

extern THttpTestForm* HttpTestForm;
