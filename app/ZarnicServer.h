// The gateway's COM server: its one module, the class object of Zarnic, and
// the self-registration under HKEY_CLASSES_ROOT that lets COM start the
// program for a client ("Zarnic_PRJ.Zarnic", LocalServer32 with
// " /Automation", the type library from the program file's resource).
// Start-up calls these on the main thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/ZarnicImpl.h"
#include "win/com/ComServer.h"

// The process's one server module.
extern TComModule ZarnicModule;

// Writes the class and ProgID entries and registers the type library, taken
// from the program file at program_path. Nothing is written when that file
// carries no Zarnic type library. Machine-wide (HKEY_CLASSES_ROOT) when the
// account may write there; when it is refused, the same in the current
// user's classes. Returns the first failure of loading or registering the
// type library or of writing a per-user entry, else the result of the last
// registration; a single machine-wide entry that cannot be written for
// another reason than a refusal is skipped.
HRESULT RegisterZarnicServer(const TComModule& module, const std::wstring& program_path);

// Removes this program's registration, from the current user's classes and
// the machine-wide ones, and nothing of another copy's: the class key and
// the ProgID key (with everything below them) only where the class's
// LocalServer32 names program_path (long, short or quoted form); the type
// library's entries for this platform only where they name it, and the
// library's version key and IZarnic's interface key once no entry is left.
// Nothing is removed when program_path carries no Zarnic type library.
// Always S_OK: there is nobody to tell.
HRESULT UnregisterZarnicServer(const std::wstring& program_path);

// The start of the server module for this run: records the instance and
// the main thread, marks the module as an automation server and obeys the
// command-line switches. A start that only registers (exit code: the
// registration's HRESULT, 0 when it succeeded) or unregisters (0) ends the
// process here; a start without AUTOMATION or EMBEDDING registers and goes on.
class TZarnicModuleStart {
 public:
  TZarnicModuleStart(HINSTANCE instance, const std::vector<std::string>& arguments);
};

// The class object of Zarnic, offered to COM (local server, multiple use)
// from Register until Revoke; its objects hand their reports to intake.
// Registered only by a copy that runs: a copy that hands over to a running
// one must never offer it, or a client could take a class object that goes
// away a moment later. Revoke and Register take it off and put it back (a
// copy that does not own the queue sends its clients to the one that does).
// The destructor revokes it and cuts the objects that clients still hold off
// the intake: their late calls are refused.
class TZarnicClassObject {
 public:
  TZarnicClassObject(TComModule& module, ReportIntakeTarget& intake);
  ~TZarnicClassObject();
  TZarnicClassObject(const TZarnicClassObject&) = delete;
  TZarnicClassObject& operator=(const TZarnicClassObject&) = delete;

  HRESULT Register() { return registration_.Register(); }
  void Revoke() { registration_.Revoke(); }
  bool Registered() const { return registration_.Registered(); }

 private:
  const IntakeLink intake_;
  TClassObjectRegistration<TZarnicImpl> registration_;
};
