// The gateway's COM server: its one module, the class object of Zarnic, and
// the self-registration under HKEY_CLASSES_ROOT that lets COM start the
// program for a client ("Zarnic_PRJ.Zarnic", LocalServer32 with
// " /Automation", the type library from the program file's resource).
// Start-up calls these on the main thread.
#pragma once

#include <windows.h>

#include <string>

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

// Registers the class object of Zarnic with COM (local server, multiple use).
HRESULT RegisterZarnicClassObject(TComModule& module);
