// Entry point of the COM Gateway: brings up COM and the report intake server,
// obeys the registration switches, keeps to one copy per desktop, creates the
// four windows, links them (WindowLinks) and runs the message loop. The exit
// code is 0 on every path but a failed /RegServer, which a setup must be able
// to tell.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "about/frmAboutBox.h"
#include "app/SingleInstance.h"
#include "app/WindowLinks.h"
#include "app/ZarnicImpl.h"
#include "app/ZarnicServer.h"
#include "core/CommandLine.h"
#include "core/Exception.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "upload/Httptst1.h"
#include "win/gui/Application.h"
#include "win/system/ProgramFile.h"

namespace {

const char kComServerWarning[] =
    "There are still active COM objects in this application.  One or more clients may have "
    "references to these objects, so manually closing "
    "this application may cause those client application(s) to fail.\r\n\r\n"
    "Are you sure you want to close this application?";

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

// Closing while clients hold objects would break them: let the user decide.
bool MayTerminateWithComObjects() {
  if (ZarnicModule.GetLockCount() <= 0) return true;
  return MessageBoxA(nullptr, kComServerWarning, "COM Server Warning",
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TASKMODAL) == IDYES;
}

// COM, the server module, the switches and the class object. Returns only
// when the process is to run; a registration-only start ends here.
void StartComServer(HINSTANCE instance) {
  CoInitialize(nullptr);
  const std::vector<std::string> arguments = CommandLineArguments();
  ZarnicModule.Start(instance, arguments);
  ZarnicModule.Automation = true;
  switch (DecideStartupAction(arguments)) {
    case StartupAction::RegisterAndExit: {
      ZarnicModule.Run = false;
      // The failure's HRESULT is the exit code: non-zero, and it says why.
      const HRESULT hr = RegisterZarnicServer(ZarnicModule, ProgramFilePathW());
      ExitProcess(SUCCEEDED(hr) ? 0 : static_cast<UINT>(hr));
    }
    case StartupAction::UnregisterAndExit:
      ZarnicModule.Run = false;
      UnregisterZarnicServer(ProgramFilePathW());
      ExitProcess(0);
    case StartupAction::RegisterAndRun:
      RegisterZarnicServer(ZarnicModule, ProgramFilePathW());
      break;
    case StartupAction::Run:
      break;
  }
  RegisterZarnicClassObject(ZarnicModule);
  // Intake calls find the queue of the diagnostics window, and judge a
  // report's length with the settings its upload reads.
  TZarnicImpl::QueueProvider = DiagnosticsWindowQueue;
  TZarnicImpl::SettingsProvider = [] {
    return HttpTestForm != nullptr && HttpTestForm->Settings != nullptr
               ? HttpTestForm->Settings->Current()
               : PlaytesterSettings();
  };
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // COM first: a start that only registers must not create any window.
  StartComServer(instance);
  Application->Initialize();
  Application->AddShutdownHook(MayTerminateWithComObjects);

  // Deliberately not a scoped handle: on the hand-over path the handle is
  // left to the process exit, and on the others it is released, not closed.
  HANDLE instance_mutex = OpenFirstInstanceMutex();
  if (instance_mutex == nullptr) {
    instance_mutex = CreateFirstInstanceMutex();
  } else {
    try {
      HandOverToFirstInstance();
      RevokeClassObject(ZarnicModule);
      CoUninitialize();
      return 0;
    } catch (const std::exception& error) {
      // The first copy cannot be reached: say so, then run as a full copy.
      Application->ShowException(error);
    }
  }

  try {
    Application->SetTitle("Vostrel");
    Application->HideOwnerWindow();
    Application->CreateForm(frmConfig);
    Application->CreateForm(HttpTestForm);
    Application->CreateForm(AboutBox);
    Application->CreateForm(frmViewQueue);
    LinkWindows();
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  }

  ReleaseMutex(instance_mutex);
  RevokeClassObject(ZarnicModule);
  Application->DestroyForms();
  CoUninitialize();
  return 0;
}
