// Starting, finding, watching and ending programs from a test, the way a user
// or COM would: by program path, with plain Win32 process services.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct ProgramRun {
  bool finished = false;  // false: still running at the timeout, then killed
  DWORD exit_code = 0;
  std::string output;  // standard output and standard error together
  DWORD milliseconds = 0;
};

// Runs program with arguments to its end, feeding stdin_text and capturing
// its output; kills it after timeout_ms. working_folder empty: ours.
ProgramRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      DWORD timeout_ms = 30000, const std::string& stdin_text = std::string(),
                      const std::wstring& working_folder = std::wstring());

// One argument as the C runtime will split it back (quotes when needed).
std::wstring QuoteArgument(const std::wstring& argument);

// A started program that the test watches; closes its handles at the end
// (the process itself is not stopped by that).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program without waiting; false when it cannot be started.
  bool Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
             const std::wstring& working_folder = std::wstring());
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  DWORD main_thread_id() const { return thread_id_; }
  HANDLE handle() const { return process_; }
  // True (with the exit code) when the program ended within timeout_ms.
  bool WaitForExit(DWORD timeout_ms, DWORD* exit_code = nullptr) const;
  bool Running() const;

 private:
  void Close();
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  DWORD thread_id_ = 0;
};

// Processes whose program file is program (compared as long paths, any case).
std::vector<DWORD> ProcessesOfProgram(const std::wstring& program);
// The command line another process was started with, or empty text when the
// system does not tell.
std::wstring ProcessCommandLine(DWORD process_id);
// Posts WM_QUIT to every thread of the process: a message loop ends at once.
void PostQuitToProcess(DWORD process_id);
bool WaitForProcessExit(DWORD process_id, DWORD timeout_ms, DWORD* exit_code = nullptr);
void KillProcess(DWORD process_id);

}  // namespace e2e
