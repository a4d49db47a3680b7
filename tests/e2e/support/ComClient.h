// The test as a COM client of the gateway, binding through IZarnic as game
// client code does.
#pragma once

#include <windows.h>

#include <string>

#include "Zarnic_PRJ_TLB.h"
#include "win/com/ComApartment.h"
#include "win/com/ComPtr.h"

namespace e2e {

// COM on the calling thread for the lifetime of the object.
using ComApartment = TComApartment;

// Creates a Zarnic object in the local server (COM starts the registered
// gateway if none serves the class). milliseconds: how long it took.
HRESULT CreateZarnic(TComPtr<IZarnic>& zarnic, DWORD* milliseconds = nullptr);

// Sends text as one report; the BSTR keeps the text's full length, NULs too.
HRESULT Send(IZarnic* zarnic, const std::wstring& text);
// Sends a null BSTR.
HRESULT SendNull(IZarnic* zarnic);

// Runs the system's reg.exe: "reg query <key> [/v name | /ve]". Returns its
// exit code (0: found) and output.
DWORD RegQuery(const std::wstring& key, const wchar_t* value_name, std::string* output);

}  // namespace e2e
