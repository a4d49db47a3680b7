// The system's own words for a Windows error code, for error messages such as
// "Cannot create file "x". <reason>".
#pragma once

#include <windows.h>

#include <string>

// The system's message for error, without the trailing line break, spaces and
// full stop; "error <code>" when the system has no message for it.
std::string SystemErrorText(DWORD error);
