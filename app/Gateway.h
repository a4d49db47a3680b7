// TGateway: the program's composition root. Its members are the gateway's
// parts in the order they are built, and are taken down in the opposite
// order: COM on this thread, the server module (the registration switches
// may end the process there), the report service (settings with the
// launcher, the queue and its uploads), the class object through which
// clients reach the service, the single-instance mutex, and the windows of a
// copy that runs. So the service exists before the first client call can
// come and outlives the class object and the windows, and the queue is
// released last of all. Main thread only; one per process.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ReportService.h"
#include "app/SingleInstance.h"
#include "app/core/Timings.h"
#include "app/WindowLinks.h"
#include "app/ZarnicServer.h"
#include "win/com/ComApartment.h"

class TGateway {
 public:
  // Builds everything up to the single-instance probe. A start that only
  // registers or unregisters ends the process in here.
  TGateway(HINSTANCE instance, const std::vector<std::string>& arguments);
  ~TGateway();
  TGateway(const TGateway&) = delete;
  TGateway& operator=(const TGateway&) = delete;

  // Hands a second start over to the first copy; otherwise takes the queue,
  // offers the class object, starts the uploads, creates the windows and
  // runs the message loop until the exit is certain, then stops the
  // uploads. Returns the exit code, 0.
  int Run();

 private:
  // The shutdown hook: asks before ending while clients hold objects.
  bool MayTerminate();
  // Another copy owns the queue (false), or this copy took it over (true).
  void QueueOwnerChanged(bool owned);
  // A copy that COM started for a client and that handed over to a running
  // copy: stays until kComStartedCopyStayMs after its own start. COM watches
  // the process it started for a moment (Wine: the first second) and, should
  // it end then, fails the client's create with E_NOINTERFACE, although the
  // running copy offers its class object. Afterwards it looks the class
  // object up again and finds the running copy's.
  void StayForTheActivation();
  // The windows and the loop; errors that escape them are shown.
  void RunWindows();
  // A benchmark's record of where the time goes (core/StepTrace.h): kept
  // only when the harness's request file lies beside the program, and
  // written over it at the exit.
  void StartStepTrace();
  void WriteStepTrace();

  // How long a copy that COM started lives at least when it hands over.
  static constexpr ULONGLONG kComStartedCopyStayMs = 2500;

  const std::vector<std::string> arguments_;
  const GatewayTimings timings_;  // the real waits, or a test copy's shorter ones
  TComApartment apartment_;
  TZarnicModuleStart module_;
  TReportService service_;
  TZarnicClassObject class_object_;
  TInstanceMutex instance_;
  std::unique_ptr<TGatewayWindows> windows_;  // only in a copy that runs
  bool queue_elsewhere_ = false;              // another copy owns the queue
};
