#include "support/Processes.h"

#include <tlhelp32.h>

#include <utility>

namespace e2e {

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

namespace {

std::wstring CommandLineFor(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring command_line = QuoteArgument(program);
  for (const std::wstring& argument : args) command_line += L" " + QuoteArgument(argument);
  return command_line;
}

std::wstring LongPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : path;
}

}  // namespace

ProgramRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      DWORD timeout_ms, const std::string& stdin_text,
                      const std::wstring& working_folder) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inheritable, 1 << 20)) return run;
  if (!CreatePipe(&in_read, &in_write, &inheritable, 1 << 20)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return run;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = out_write;
  PROCESS_INFORMATION info = {};
  std::wstring command_line = CommandLineFor(program, arguments);
  DWORD started_at = GetTickCount();
  BOOL created = CreateProcessW(
      program.c_str(), &command_line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
      working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &info);
  CloseHandle(out_write);
  CloseHandle(in_read);
  if (!created) {
    CloseHandle(out_read);
    CloseHandle(in_write);
    return run;
  }
  DWORD written = 0;
  if (!stdin_text.empty()) {
    WriteFile(in_write, stdin_text.data(), static_cast<DWORD>(stdin_text.size()), &written,
              nullptr);
  }
  CloseHandle(in_write);
  // Drain the output while the child runs (a full pipe would block it), and
  // stop at its end rather than at the pipe's: a process it started (Wine
  // starts its desktop process from the first program that needs one) can
  // hold the pipe open for good.
  auto drain = [&] {
    char buffer[4096];
    DWORD available = 0, read = 0;
    while (PeekNamedPipe(out_read, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(out_read, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
      run.output.append(buffer, read);
    }
  };
  for (;;) {
    drain();
    if (WaitForSingleObject(info.hProcess, 10) == WAIT_OBJECT_0) break;
    if (GetTickCount() - started_at >= timeout_ms) break;
  }
  run.finished = WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0;
  if (!run.finished) TerminateProcess(info.hProcess, 1);
  WaitForSingleObject(info.hProcess, 5000);
  drain();
  run.milliseconds = GetTickCount() - started_at;
  GetExitCodeProcess(info.hProcess, &run.exit_code);
  CloseHandle(out_read);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

ChildProcess::~ChildProcess() { Close(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      id_(std::exchange(other.id_, 0)),
      thread_id_(std::exchange(other.thread_id_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    process_ = std::exchange(other.process_, nullptr);
    id_ = std::exchange(other.id_, 0);
    thread_id_ = std::exchange(other.thread_id_, 0);
  }
  return *this;
}

void ChildProcess::Close() {
  if (process_ != nullptr) CloseHandle(process_);
  process_ = nullptr;
}

bool ChildProcess::Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         const std::wstring& working_folder) {
  Close();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  std::wstring command_line = CommandLineFor(program, arguments);
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  thread_id_ = info.dwThreadId;
  return true;
}

bool ChildProcess::WaitForExit(DWORD timeout_ms, DWORD* exit_code) const {
  if (process_ == nullptr || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
    return false;
  }
  if (exit_code != nullptr) GetExitCodeProcess(process_, exit_code);
  return true;
}

bool ChildProcess::Running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::vector<DWORD> ProcessesOfProgram(const std::wstring& program) {
  std::vector<DWORD> found;
  const std::wstring wanted = LongPath(program);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 2];
    DWORD length = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        lstrcmpiW(LongPath(std::wstring(image, length)).c_str(), wanted.c_str()) == 0) {
      found.push_back(entry.th32ProcessID);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

std::wstring ProcessCommandLine(DWORD process_id) {
  // Read from the process itself: its PEB points to its parameters, which
  // hold the command line as a counted text (Wine does not answer the
  // newer ProcessCommandLineInformation query).
  using QueryFunction = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  std::wstring command_line;
  if (query == nullptr || process == nullptr) {
    if (process != nullptr) CloseHandle(process);
    return command_line;
  }
  struct BasicInformation {  // PROCESS_BASIC_INFORMATION
    PVOID reserved1;
    PVOID peb;
    PVOID reserved2[2];
    ULONG_PTR unique_process_id;
    PVOID reserved3;
  } basic = {};
  struct CountedText {  // UNICODE_STRING
    USHORT length;
    USHORT maximum_length;
    PWSTR buffer;
  } text = {};
  const size_t parameters_in_peb = sizeof(void*) == 8 ? 0x20 : 0x10;
  const size_t command_line_in_parameters = sizeof(void*) == 8 ? 0x70 : 0x40;
  PVOID parameters = nullptr;
  SIZE_T read = 0;
  if (query(process, 0, &basic, sizeof(basic), nullptr) >= 0 &&
      ReadProcessMemory(process, static_cast<BYTE*>(basic.peb) + parameters_in_peb, &parameters,
                        sizeof(parameters), &read) &&
      ReadProcessMemory(process, static_cast<BYTE*>(parameters) + command_line_in_parameters, &text,
                        sizeof(text), &read)) {
    command_line.resize(text.length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, text.buffer, &command_line[0], text.length, &read)) {
      command_line.clear();
    }
  }
  CloseHandle(process);
  return command_line;
}

void PostQuitToProcess(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process_id) {
      PostThreadMessageW(entry.th32ThreadID, WM_QUIT, 0, 0);
    }
  }
  CloseHandle(snapshot);
}

bool WaitForProcessExit(DWORD process_id, DWORD timeout_ms, DWORD* exit_code) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return true;  // already gone
  bool ended = WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  if (ended && exit_code != nullptr) GetExitCodeProcess(process, exit_code);
  CloseHandle(process);
  return ended;
}

void KillProcess(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

}  // namespace e2e
