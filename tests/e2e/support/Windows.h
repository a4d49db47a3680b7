// Looking at other processes' windows from outside, as a user (or another
// program) sees them: class names, titles, child texts; closing them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The class of a message box (and of other dialog boxes).
extern const char kMessageBoxClass[];  // "#32770"

std::string WindowClass(HWND window);
std::string WindowText(HWND window);

// Top-level windows (visible or not) of a process; process_id 0: all.
std::vector<HWND> TopLevelWindows(DWORD process_id = 0);

// The first top-level window of the process (0: any) with this class and,
// when title is given, this exact title; nullptr if none.
HWND FindTopLevelWindow(DWORD process_id, const char* class_name, const char* title = nullptr);

// Polls FindTopLevelWindow until it finds one or timeout_ms pass.
HWND WaitForTopLevelWindow(DWORD process_id, const char* class_name, const char* title,
                           DWORD timeout_ms);

// Texts of all child windows, in z order (e.g. a message box's text).
std::vector<std::string> ChildTexts(HWND window);

// The texts of a message box (see ChildTexts) once it holds its message: the
// box exists a moment before its texts are set. Its texts as they are after
// timeout_ms.
std::vector<std::string> MessageBoxTexts(HWND box, DWORD timeout_ms = 5000);

// Polls for a visible message box of the process (with this title, when
// given) that holds its message; nullptr after timeout_ms.
HWND WaitForMessageBoxWithText(DWORD process_id, const char* title, DWORD timeout_ms);

// Returns once the window's thread has handled every message sent to it
// before (posted ones may still wait); false when it did not answer in time.
bool Roundtrip(HWND window, DWORD timeout_ms = 5000);

// Asks a window to close as its close button does (WM_SYSCOMMAND, SC_CLOSE).
void PostClose(HWND window);

}  // namespace e2e
