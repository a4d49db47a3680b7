#include "support/Gateway.h"

#include <windows.h>

#include <string>
#include <utility>

#include "support/Wait.h"
#include "support/Windows.h"

namespace e2e {

const char kMainWindowClass[] = "TfrmConfig";
const char kMainWindowTitle[] = "Quorvane Technologies, Inc. - COM Gateway Configuration";
const char kDiagnosticsWindowClass[] = "THttpTestForm";
const char kDiagnosticsWindowTitle[] = "Quorvane Technologies, Inc. - COM Gateway, Diagnostics";
const char kUnreachableLibraryUrl[] = "http://127.0.0.1:9/Playtester1_HLClient_Entry.ASP";
const char kLaunchRequestClass[] = "LaunchMapRequest";

std::string ConfiguredSettings() {
  return std::string("[Data]\r\nPlaytesterFirstName=ann\r\nPlaytesterLastName=lee\r\n") +
         "EMailAddress=ann@example.com\r\nCentralLibraryURL=" + kUnreachableLibraryUrl +
         "\r\nUserDataConfigured=1\r\n";
}

std::wstring BuiltGateway() { return BinFolder() + L"\\Zarnic_PRJ.exe"; }
std::wstring BuiltZarnicSend() { return BinFolder() + L"\\zarnic-send.exe"; }
std::wstring BuiltLaunchMap() { return BinFolder() + L"\\launchmap.exe"; }

GatewayCopy::GatewayCopy(const std::wstring& folder_hint, const std::string& library_url)
    : GatewayCopy(TempFolder(folder_hint), library_url, false) {}

GatewayCopy GatewayCopy::InKeptFolder(const std::wstring& folder, const std::string& library_url) {
  return GatewayCopy(TempFolder::Kept(folder), library_url, true);
}

GatewayCopy::GatewayCopy(TempFolder folder, const std::string& library_url, bool keep_existing)
    : folder_(std::move(folder)), program_(folder_.Child(L"Zarnic_PRJ.exe")) {
  if (!keep_existing || !FileExists(program_)) {
    CopyFileW(BuiltGateway().c_str(), program_.c_str(), FALSE);
  }
  if (!keep_existing || !FileExists(SettingsFile())) {
    WriteFileBytes(SettingsFile(), "[Data]\r\nCentralLibraryURL=" + library_url + "\r\n");
  }
  WriteFileBytes(folder_.Child(L"Zarnic_PRJ.test-timing"),
                 "upload-interval-ms=" + std::to_string(kTestUploadIntervalMs) +
                     "\r\nfirst-instance-wait-ms=" + std::to_string(kTestFirstInstanceWaitMs) +
                     "\r\nhttp-time-limit-ms=" + std::to_string(kTestHttpTimeLimitMs) +
                     "\r\nqueue-claim-retry-ms=" + std::to_string(kTestQueueClaimRetryMs) +
                     "\r\n");
}

void GatewayCopy::UseRealTimings() {
  DeleteFileW(folder_.Child(L"Zarnic_PRJ.test-timing").c_str());
}

GatewayCopy::~GatewayCopy() { StopAll(); }

std::wstring GatewayCopy::QueueFile() const { return folder_.Child(L"Zarnic_PRJ.qfi"); }
std::wstring GatewayCopy::SettingsFile() const { return folder_.Child(L"Zarnic_PRJ.ini"); }

ProgramRun GatewayCopy::RunToEnd(const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
  return RunProgram(program_, arguments, timeout_ms, std::string(), folder_.path());
}

bool GatewayCopy::Start(const std::vector<std::wstring>& arguments) {
  return process_.Start(program_, arguments, folder_.path());
}

HWND GatewayCopy::WaitForMainWindow(DWORD timeout_ms, DWORD process_id) {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        std::vector<DWORD> candidates =
            process_id != 0 ? std::vector<DWORD>{process_id} : RunningProcesses();
        for (DWORD id : candidates) {
          window = FindTopLevelWindow(id, kMainWindowClass, kMainWindowTitle);
          if (window != nullptr) return true;
        }
        return false;
      },
      timeout_ms, 50);
  return window;
}

std::vector<DWORD> GatewayCopy::RunningProcesses() const { return ProcessesOfProgram(program_); }

bool GatewayCopy::StopAll(DWORD timeout_ms) {
  bool clean = true;
  for (DWORD id : RunningProcesses()) {
    PostQuitToProcess(id);
    if (!WaitForProcessExit(id, timeout_ms)) {
      clean = false;
      KillProcess(id);
    }
  }
  return clean;
}

std::vector<std::string> GatewayCopy::QueueEntries() const {
  std::vector<std::string> entries;
  const std::string bytes = ReadFileBytes(QueueFile());
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      entries.push_back(bytes.substr(start));
      break;
    }
    entries.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return entries;
}

ProgramRun RunZarnicSend(const std::vector<std::wstring>& reports, const std::string& stdin_text,
                         DWORD timeout_ms) {
  return RunProgram(BuiltZarnicSend(), reports, timeout_ms, stdin_text);
}

}  // namespace e2e
