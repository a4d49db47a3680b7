// Where the windows meet the report service and each other. Each window
// knows only its own links (a queue provider, the settings holder, the
// diagnostics window's controls, the library exchange); this unit points them
// at the service and at the program-wide window globals, read at every call,
// so a link finds whichever window exists at that moment, and nothing once
// the window is gone. GUI thread only.
#pragma once

class TReportService;

// Links frmConfig, HttpTestForm and frmViewQueue to the service, to each
// other and to the About box. Call once the windows are created; the service
// must outlive the links (UnlinkWindows).
void LinkWindows(TReportService& service);

// Takes the diagnostics window off the service's traffic, before the windows
// are destroyed.
void UnlinkWindows(TReportService& service);

// The four windows of a running copy, created hidden in their fixed order
// (frmConfig first, so it is the main window; HttpTestForm, AboutBox,
// frmViewQueue) and linked to the service; unlinked and destroyed with this
// object. The service must outlive it.
class TGatewayWindows {
 public:
  explicit TGatewayWindows(TReportService& service);
  ~TGatewayWindows();
  TGatewayWindows(const TGatewayWindows&) = delete;
  TGatewayWindows& operator=(const TGatewayWindows&) = delete;

 private:
  TReportService& service_;
};
