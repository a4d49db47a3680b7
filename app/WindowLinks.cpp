#include "app/WindowLinks.h"

#include "about/frmAboutBox.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "upload/Httptst1.h"

namespace {

// The main window's settings holder, which exists from its first showing
// until it closes.
class MainWindowSettings : public DiagnosticsSettingsSource {
 public:
  bool HasSettings() const override { return Holder() != nullptr; }
  std::string QueueFileName() const override {
    return HasSettings() ? Holder()->QueueFileName : std::string();
  }
  PlaytesterSettings Current() const override {
    const TAppGlobals* globals = Holder();
    if (globals == nullptr) return PlaytesterSettings();
    return {globals->CentralLibraryURL, globals->PlaytesterLastName, globals->PlaytesterFirstName,
            globals->EMailAddress};
  }

 private:
  static const TAppGlobals* Holder() {
    return frmConfig != nullptr ? frmConfig->Globals : nullptr;
  }
};

class DiagnosticsWindow : public DiagnosticsWindowControl {
 public:
  void StartUploads() override {
    if (HttpTestForm != nullptr) HttpTestForm->timUploadMessages->SetEnabled(true);
  }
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

MainWindowSettings main_window_settings;
DiagnosticsWindow diagnostics_window;

}  // namespace

TMessageQueue* DiagnosticsWindowQueue() {
  return HttpTestForm != nullptr ? HttpTestForm->ReportQueue : nullptr;
}

void LinkWindows() {
  if (frmConfig != nullptr) {
    frmConfig->QueueProvider = DiagnosticsWindowQueue;
    frmConfig->ShowAboutBox = [] {
      if (AboutBox != nullptr) AboutBox->ShowModal();
    };
    frmConfig->Diagnostics = &diagnostics_window;
  }
  if (HttpTestForm != nullptr) {
    HttpTestForm->Settings = &main_window_settings;
    HttpTestForm->ExitConfirmed = [] { return frmConfig != nullptr && frmConfig->ExitConfirmed; };
    HttpTestForm->ShowQueueViewer = [] {
      if (frmViewQueue != nullptr) frmViewQueue->Show();
    };
  }
  if (frmViewQueue != nullptr) frmViewQueue->QueueProvider = DiagnosticsWindowQueue;
}
