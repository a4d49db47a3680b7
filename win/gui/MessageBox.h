// The program's own message boxes: no owner window, a fixed caption and the
// given MB_* flags. Returns the button pressed (IDOK, IDYES, ...). The box runs
// a nested message loop, so timers and other messages keep being handled while
// it is shown. GUI thread only.
#pragma once

#include <windows.h>

#include <string>

int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags);
