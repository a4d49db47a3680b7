#include "app/WindowLinks.h"

#include <memory>

#include "about/frmAboutBox.h"
#include "app/ReportService.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "upload/Httptst1.h"
#include "win/gui/Application.h"

namespace {

// The diagnostics window as the main window drives it. Closing it leaves the
// uploads running: the exit may still be vetoed, and they stop only once it
// is certain.
class DiagnosticsWindow : public DiagnosticsWindowControl {
 public:
  void Show() override {
    if (HttpTestForm != nullptr) HttpTestForm->Show();
  }
  void Hide() override {
    if (HttpTestForm != nullptr) HttpTestForm->Hide();
  }
  void BringToFront() override {
    if (HttpTestForm == nullptr) return;
    HttpTestForm->SetEnabled(true);
    HttpTestForm->BringToFront();
  }
  void Close() override {
    if (HttpTestForm != nullptr) HttpTestForm->Close();
  }
};

std::unique_ptr<DiagnosticsWindow> diagnostics_window;

}  // namespace

void LinkWindows(TReportService& service) {
  diagnostics_window = std::make_unique<DiagnosticsWindow>();
  auto queue = [&service] { return service.Queue(); };
  if (frmConfig != nullptr) {
    frmConfig->SettingsHolder = [&service] { return &service.Settings(); };
    frmConfig->QueueProvider = queue;
    frmConfig->ShowAboutBox = [] {
      if (AboutBox != nullptr) AboutBox->ShowModal();
    };
    frmConfig->Diagnostics = diagnostics_window.get();
  }
  if (HttpTestForm != nullptr) {
    HttpTestForm->Exchange = &service.Exchange();
    HttpTestForm->ExitConfirmed = [] { return frmConfig != nullptr && frmConfig->ExitConfirmed; };
    HttpTestForm->ShowQueueViewer = [] {
      if (frmViewQueue != nullptr) frmViewQueue->Show();
    };
    service.Exchange().View = HttpTestForm;
  }
  if (frmViewQueue != nullptr) frmViewQueue->QueueProvider = queue;
}

void UnlinkWindows(TReportService& service) {
  service.Exchange().View = nullptr;
  if (frmConfig != nullptr) {
    frmConfig->SettingsHolder = nullptr;
    frmConfig->QueueProvider = nullptr;
    frmConfig->Diagnostics = nullptr;
  }
  if (HttpTestForm != nullptr) HttpTestForm->Exchange = nullptr;
  if (frmViewQueue != nullptr) frmViewQueue->QueueProvider = nullptr;
  diagnostics_window.reset();
}

TGatewayWindows::TGatewayWindows(TReportService& service) : service_(service) {
  try {
    Application->CreateForm(frmConfig);
    Application->CreateForm(HttpTestForm);
    Application->CreateForm(AboutBox);
    Application->CreateForm(frmViewQueue);
  } catch (...) {
    Application->DestroyForms();  // those made before the failure
    throw;
  }
  LinkWindows(service_);
}

TGatewayWindows::~TGatewayWindows() {
  UnlinkWindows(service_);
  Application->DestroyForms();
}
