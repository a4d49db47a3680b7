// Entry point of the COM Gateway: brings up COM, the report service and the
// report intake server, obeys the registration switches, keeps to one copy
// per desktop, creates the four windows, links them to the service
// (WindowLinks) and runs the message loop. The report service lives from
// before the class object is registered until after it is revoked, so every
// report COM can deliver is taken, and uploads run from start-up whatever the
// windows do. A start the playtester did not ask for (the sign-in entry's
// /Quiet, or COM starting the server) shows no window and starts no game
// once the settings are confirmed. The exit code is 0 on every path but a
// failed /RegServer, which a setup must be able to tell.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "about/frmAboutBox.h"
#include "app/ReportService.h"
#include "app/SingleInstance.h"
#include "app/WindowLinks.h"
#include "app/ZarnicImpl.h"
#include "app/ZarnicServer.h"
#include "core/CommandLine.h"
#include "core/Exception.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "settings/Globals.h"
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
// A No keeps the program running as before the exit.
bool MayTerminateWithComObjects() {
  if (ZarnicModule.GetLockCount() <= 0) return true;
  if (MessageBoxA(nullptr, kComServerWarning, "COM Server Warning",
                  MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TASKMODAL) == IDYES) {
    return true;
  }
  if (frmConfig != nullptr) frmConfig->ExitVetoed();
  return false;
}

// COM, the server module and the switches. Returns only when the process is
// to run; a registration-only start ends here.
void StartComServer(HINSTANCE instance, const std::vector<std::string>& arguments) {
  CoInitialize(nullptr);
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
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> arguments = CommandLineArguments();
  // COM first: a start that only registers must not create any window.
  StartComServer(instance, arguments);
  // The service before the class object: the call that made COM start us is
  // taken like any other. Its queue file is opened at the first use, which
  // comes only once this thread dispatches messages.
  auto service = std::make_unique<TReportService>(std::make_unique<TAppGlobals>());
  TZarnicImpl::Intake = service.get();
  bool class_object_registered = SUCCEEDED(RegisterZarnicClassObject(ZarnicModule));
  // A copy that another copy's queue lock keeps out gives its clients to the
  // owner; it takes them back if it takes the queue over later.
  service->Ownership().OnOwnerChanged = [&class_object_registered](bool owned) {
    if (owned && !class_object_registered) {
      class_object_registered = SUCCEEDED(RegisterZarnicClassObject(ZarnicModule));
    } else if (!owned && class_object_registered) {
      RevokeClassObject(ZarnicModule);
      class_object_registered = false;
    }
  };
  Application->Initialize();
  Application->AddShutdownHook(MayTerminateWithComObjects);

  // Deliberately not a scoped handle: on the hand-over path the handle is
  // left to the process exit, and on the others it is released, not closed.
  InstanceProbe probe = ProbeFirstInstance();
  if (!probe.first) {
    HWND first = WaitForFirstInstance(probe);
    if (!probe.first) {
      try {
        HandOverToFirstInstance(first);
        if (class_object_registered) RevokeClassObject(ZarnicModule);
        TZarnicImpl::Intake = nullptr;
        service.reset();
        CoUninitialize();
        return 0;
      } catch (const std::exception& error) {
        // The first copy cannot be reached: say so, then run as a full copy,
        // which takes the queue only if no other copy owns it.
        Application->ShowException(error);
      }
    }
  }
  // Known at once whether this copy owns the queue, so that a copy that does
  // not hands its clients over before they come.
  service->Ownership().Claim();

  service->StartUploads();
  const bool quiet =
      StartNotAskedForByPlaytester(arguments) && service->Settings().UserDataConfigured == 1;
  try {
    Application->SetTitle("Vostrel");
    Application->HideOwnerWindow();
    Application->CreateForm(frmConfig);
    Application->CreateForm(HttpTestForm);
    Application->CreateForm(AboutBox);
    Application->CreateForm(frmViewQueue);
    LinkWindows(*service);
    if (quiet) {
      frmConfig->StartQuietly();
      Application->Run(SW_SHOWMINNOACTIVE);  // minimised, nothing shown
    } else {
      Application->Run();
    }
  } catch (const std::exception& error) {
    Application->ShowException(error);
  }

  service->StopUploads();
  ReleaseMutex(probe.mutex);
  if (class_object_registered) RevokeClassObject(ZarnicModule);
  TZarnicImpl::Intake = nullptr;
  UnlinkWindows(*service);
  Application->DestroyForms();
  service.reset();  // the queue is released last
  CoUninitialize();
  return 0;
}
