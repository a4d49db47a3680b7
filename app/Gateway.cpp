#include "app/Gateway.h"

#include <exception>

#include "core/CommandLine.h"
#include "core/DataPaths.h"
#include "core/DurableFile.h"
#include "core/StepTrace.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "win/gui/Application.h"
#include "win/system/ProgramFile.h"

namespace {

const char kComServerWarning[] =
    "There are still active COM objects in this application.  One or more clients may have "
    "references to these objects, so manually closing "
    "this application may cause those client application(s) to fail.\r\n\r\n"
    "Are you sure you want to close this application?";

}  // namespace

TGateway::TGateway(HINSTANCE instance, const std::vector<std::string>& arguments)
    : arguments_(arguments),
      timings_(TimingsOfProgram(ProgramFilePath())),
      module_(instance, arguments),
      service_(std::make_unique<TAppGlobals>(), timings_.UploadIntervalMs),
      class_object_(ZarnicModule, service_) {
  service_.Exchange().HttpCli1.TimeLimitMs = timings_.HttpTimeLimitMs;
  service_.Ownership().SetRetryInterval(timings_.QueueClaimRetryMs);
  // A copy that another copy's queue lock keeps out gives its clients to the
  // owner, and takes them back if it takes the queue over later.
  service_.Ownership().OnOwnerChanged = [this](bool owned) { QueueOwnerChanged(owned); };
  Application->Initialize();
  Application->AddShutdownHook([this] { return MayTerminate(); });
  StartStepTrace();
}

TGateway::~TGateway() { service_.Ownership().OnOwnerChanged = nullptr; }

int TGateway::Run() {
  if (!instance_.First()) {
    HWND first = instance_.WaitForFirst(timings_.FirstInstanceWaitMs);
    if (!instance_.First()) {
      try {
        // Only the playtester's own start asks the running copy to start the
        // game: the sign-in entry's or COM's start meeting a running copy
        // only ends.
        if (first == nullptr || !StartNotAskedForByPlaytester(arguments_)) {
          HandOverToFirstInstance(first);
        }
        if (DecideStartupAction(arguments_) == StartupAction::Run) StayForTheActivation();
        return 0;
      } catch (const std::exception& error) {
        // The first copy cannot be reached: say so, then run as a full copy,
        // which takes the queue only if no other copy owns it.
        Application->ShowException(error);
      }
    }
  }
  // Known at once whether this copy owns the queue, so that a copy that does
  // not sends its clients on before they come; a copy that owns it, or
  // cannot tell, offers its class object from now on.
  service_.Ownership().Claim();
  if (!queue_elsewhere_) class_object_.Register();
  service_.StartUploads();
  RunWindows();
  service_.StopUploads();  // the exit is certain: a request in flight is given up
  WriteStepTrace();
  return 0;
}

void TGateway::StartStepTrace() {
  // Only a test harness writes the request file (as the test timing file).
  const std::string request = FolderOf(ProgramFilePath()) + step_trace::kTraceFileName;
  std::string unused;
  try {
    if (durable_file::ReadIfExists(request, &unused)) step_trace::Start(1u << 20);
  } catch (const std::exception&) {
    // no trace then
  }
}

void TGateway::WriteStepTrace() {
  if (!step_trace::On()) return;
  try {
    durable_file::Write(FolderOf(ProgramFilePath()) + step_trace::kTraceFileName,
                        step_trace::Text());
  } catch (const std::exception&) {
    // a benchmark's record only
  }
}

void TGateway::RunWindows() {
  const bool quiet =
      StartNotAskedForByPlaytester(arguments_) && service_.Settings().UserDataConfigured == 1;
  try {
    Application->SetTitle("Vostrel");
    Application->HideOwnerWindow();
    windows_ = std::make_unique<TGatewayWindows>(service_);
    if (quiet) {
      frmConfig->StartQuietly();
      Application->Run(SW_SHOWMINNOACTIVE);  // minimised, nothing shown
    } else {
      Application->Run();
    }
  } catch (const std::exception& error) {
    Application->ShowException(error);
  }
}

bool TGateway::MayTerminate() {
  if (ZarnicModule.GetLockCount() <= 0) return true;
  if (MessageBoxA(nullptr, kComServerWarning, "COM Server Warning",
                  MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TASKMODAL) == IDYES) {
    return true;
  }
  // No: the program goes back to running as it was before the exit.
  if (frmConfig != nullptr) frmConfig->ExitVetoed();
  return false;
}

void TGateway::StayForTheActivation() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const ULONGLONG lived_ms = (ticks(now) - ticks(created)) / 10000;  // 100 ns units
  if (lived_ms < kComStartedCopyStayMs) Sleep(static_cast<DWORD>(kComStartedCopyStayMs - lived_ms));
}

void TGateway::QueueOwnerChanged(bool owned) {
  queue_elsewhere_ = !owned;
  if (owned) {
    class_object_.Register();
  } else {
    class_object_.Revoke();
  }
}
