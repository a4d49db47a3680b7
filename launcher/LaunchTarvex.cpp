#include "launcher/LaunchTarvex.h"

#include <shellapi.h>

#include "core/Exception.h"
#include "launcher/core/LaunchRules.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"
#include "win/system/Registry.h"
#include "win/system/SystemError.h"
#include "win/system/Utf8Text.h"

namespace {

const char kInstallKey[] = "Software\\Valve\\Half-Life";
const char kInstallValue[] = "InstallPath";

// The installation directory, read where a 32-bit game's installer writes it
// (the 32-bit view, also from a 64-bit gateway) and with read access only, so
// that a playtester without administrator rights can start the game. UTF-8,
// as every path inside the program: a game folder under a user's name may
// hold letters that the ANSI code page lacks.
std::string ReadInstallPath() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, kInstallKey, kInstallValue, "", KEY_WOW64_32KEY);
}

}  // namespace

TTarvexLauncher::TTarvexLauncher() : Link(std::make_shared<TLauncherLink>()) {
  Link->launcher = this;
  Lock = &Link->lock;
}

TTarvexLauncher::~TTarvexLauncher() {
  TLockGuard guard(Link->lock);
  if (Link->newestThread != nullptr) Link->newestThread->Terminate();
  Link->launcher = nullptr;
}

void TTarvexLauncher::Launch(char* map, char* coordinates) {
  const std::string installPath = ReadInstallPath();
  {
    TLockGuard guard(*Lock);
    InstallPath = installPath;
  }
  if (installPath.empty()) {
    throw Exception(
        "Unable to find Half-Life installation path in the system registry, please contact the "
        "Tarvex team!");
  }
  if (IsRunning()) return;
  // The waiting thread deletes goto.cfg when the game ends, even after a
  // launch without coordinates, so its path must fit in any case.
  if (!GotoConfigPathFits(installPath)) {
    throw Exception(
        "(TTarvexLauncher::Launch) The Half-Life installation path is too long, please contact "
        "the Tarvex team!");
  }

  const std::string executable = GameExecutablePath(installPath);
  if (map[0] != '\0') DropMapFolder(map);
  const std::string parameters = GameParameters(map);
  if (coordinates[0] != '\0') WriteGotoConfig(installPath, coordinates, 0);

  // The executable is a path (UTF-8); the parameters are the program's ANSI
  // text, converted as the ANSI call converted them.
  const std::wstring wide_executable = Utf16(executable);
  const std::wstring wide_parameters = Wide(parameters);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = wide_executable.c_str();
  info.lpParameters = wide_parameters.c_str();
  info.nShow = SW_SHOWDEFAULT;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    throw Exception("Unable to launch Half-Life, please contact the Tarvex team!");
  }
  SetProcessHandle(info.hProcess);
  TThreadWaitForHLToExit::StartFor(this);
}

void TTarvexLauncher::WriteGotoConfig(const std::string& installPath, char* coordinates,
                                      int DeleteOnly) {
  if (DeleteOnly && !GotoConfigPathFits(installPath)) return;  // we never wrote one there
  const std::string line = DeleteOnly ? std::string() : GotoConfigLine(coordinates);
  const std::string path = GotoConfigPath(installPath);
  const std::wstring wide_path = Utf16(path);
  DeleteFileW(wide_path.c_str());  // usually there is none to delete
  if (DeleteOnly) return;

  ScopedFileHandle file(CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    throw Exception("Cannot create file \"" + path + "\". " + SystemErrorText(GetLastError()));
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    throw Exception("Error writing file \"" + path + "\". " + SystemErrorText(GetLastError()));
  }
}

bool TTarvexLauncher::IsRunning() { return GetProcessHandle() != nullptr; }

HANDLE TTarvexLauncher::GetProcessHandle() {
  TLockGuard guard(*Lock);
  return ProcessHandle;
}

void TTarvexLauncher::SetProcessHandle(HANDLE handle) {
  TLockGuard guard(*Lock);
  ProcessHandle = handle;
}

void TThreadWaitForHLToExit::StartFor(TTarvexLauncher* launcher) {
  // Ours to delete until the thread runs; from then on it frees itself.
  std::unique_ptr<TThreadWaitForHLToExit> thread(new TThreadWaitForHLToExit(launcher));
  thread->Start();
  thread.release();
}

TThreadWaitForHLToExit::TThreadWaitForHLToExit(TTarvexLauncher* launcher)
    : TThread(/*freeOnTerminate=*/true), link_(launcher->Link) {
  TLockGuard guard(link_->lock);
  link_->newestThread = this;
}

TThreadWaitForHLToExit::~TThreadWaitForHLToExit() {
  TLockGuard guard(link_->lock);
  if (link_->newestThread == this) link_->newestThread = nullptr;
}

// Every use of the launcher happens under the link's lock after checking that
// the launcher still exists; the lock is re-entrant, so the launcher's own
// accessors can take it again. A launcher destroyed before this thread took
// the handle leaves the handle to the ending process.
void TThreadWaitForHLToExit::Execute() {
  HANDLE process = nullptr;
  {
    TLockGuard guard(link_->lock);
    if (link_->launcher == nullptr) return;
    process = link_->launcher->GetProcessHandle();
  }
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    // The launcher keeps the handle and so stays running for good.
    throw Exception(
        "(TThreadWaitForHLToExit::Execute) WaitForSingleObject returned a failure message.");
  }
  ScopedKernelHandle ended(process);
  std::string installPath;
  {
    TLockGuard guard(link_->lock);
    if (link_->launcher == nullptr) return;  // the gateway closed while the game ran
    installPath = link_->launcher->InstallPath;
  }
  // goto.cfg goes before the launcher turns idle, so a new launch's script is
  // never deleted by this thread.
  if (!installPath.empty()) {
    char none[] = "";
    TTarvexLauncher::WriteGotoConfig(installPath, none, 1);
  }
  TLockGuard guard(link_->lock);
  if (link_->launcher != nullptr) link_->launcher->SetProcessHandle(nullptr);
}
