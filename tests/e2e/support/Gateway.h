// One copy of the built gateway (Zarnic_PRJ.exe) in a fresh folder of its
// own, as an installer would place it, with its settings file beside it.
// The default settings point the library at a closed loopback port, so the
// upload cycle never changes the queue behind a test's back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/Processes.h"
#include "support/TempFolder.h"

namespace e2e {

// The first copy's main window, as a second start looks for it.
extern const char kMainWindowClass[];  // "TfrmConfig"
extern const char kMainWindowTitle[];  // "Quorvane Technologies, Inc. - COM Gateway Configuration"
// The diagnostics window, created hidden and shown once a second after start.
extern const char kDiagnosticsWindowClass[];  // "THttpTestForm"
extern const char kDiagnosticsWindowTitle[];  // "Quorvane Technologies, Inc. - COM Gateway, Diagnostics"
// A library URL on which nothing listens.
extern const char kUnreachableLibraryUrl[];
// The launch-request tool's window (launchmap.exe).
extern const char kLaunchRequestClass[];  // "LaunchMapRequest"

// How long the gateway may take under Wine to show its main window (COM
// activation included), and to end once asked.
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 20000;

// The waits of a test copy, written beside its program as the test timing
// file (app/core/Timings.h) that only tests write: ticks every 200 ms instead
// of 5 s, and so on. UseRealTimings() makes a copy run on the real waits.
constexpr DWORD kTestUploadIntervalMs = 200;
constexpr DWORD kTestFirstInstanceWaitMs = 3000;
constexpr DWORD kTestHttpTimeLimitMs = 3000;
constexpr DWORD kTestQueueClaimRetryMs = 200;

// A settings file that a playtester has confirmed (so the main window
// minimises at start-up, which starts the game), library unreachable.
std::string ConfiguredSettings();

class GatewayCopy {
 public:
  // folder_hint names the folder (blanks allowed); the library URL goes into
  // the settings file's "CentralLibraryURL".
  explicit GatewayCopy(const std::wstring& folder_hint = L"gateway e2e",
                       const std::string& library_url = kUnreachableLibraryUrl);
  // A copy in a folder that outlives the test (see TempFolder::Kept); the
  // program and the settings are written only when missing, so a later
  // phase finds the earlier one's files as they were left.
  static GatewayCopy InKeptFolder(const std::wstring& folder,
                                  const std::string& library_url = kUnreachableLibraryUrl);
  // Stops whatever of this copy still runs.
  ~GatewayCopy();
  GatewayCopy(const GatewayCopy&) = delete;
  GatewayCopy& operator=(const GatewayCopy&) = delete;

  // Removes the test timing file: the copy runs on the real waits from its
  // next start on.
  void UseRealTimings();

  const std::wstring& Folder() const { return folder_.path(); }
  const std::wstring& Program() const { return program_; }
  std::wstring QueueFile() const;     // Zarnic_PRJ.qfi beside the program
  std::wstring SettingsFile() const;  // Zarnic_PRJ.ini beside the program

  // Runs the program with arguments until it ends (e.g. /RegServer).
  ProgramRun RunToEnd(const std::vector<std::wstring>& arguments, DWORD timeout_ms = 30000);

  // Starts the program as a user would and keeps it as process().
  bool Start(const std::vector<std::wstring>& arguments = {});
  ChildProcess& process() { return process_; }

  // The copy's main window once it carries its configured caption; nullptr
  // after timeout_ms. process_id 0: any running process of this copy.
  HWND WaitForMainWindow(DWORD timeout_ms = kStartTimeoutMs, DWORD process_id = 0);

  // Running processes of this copy, however they were started (by us or COM).
  std::vector<DWORD> RunningProcesses() const;

  // Ends every running process of this copy: a quit message first (the
  // message loop ends at once, as it does for an automation server), a kill
  // after timeout_ms. True when all ended by the quit message.
  bool StopAll(DWORD timeout_ms = 10000);

  // The queue file's entries: its lines, each ended by CR LF.
  std::vector<std::string> QueueEntries() const;

 private:
  GatewayCopy(TempFolder folder, const std::string& library_url, bool keep_existing);

  TempFolder folder_;
  std::wstring program_;
  ChildProcess process_;
};

// The built programs beside the tests.
std::wstring BuiltGateway();
std::wstring BuiltZarnicSend();
std::wstring BuiltLaunchMap();

// Runs zarnic-send with the reports as arguments (or stdin_text when none).
ProgramRun RunZarnicSend(const std::vector<std::wstring>& reports,
                         const std::string& stdin_text = std::string(), DWORD timeout_ms = 60000);

}  // namespace e2e
