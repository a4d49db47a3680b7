// Looking at other processes' windows from outside, as a user (or another
// program) sees them: class names, titles, child texts; closing them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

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

// Asks a window to close as its close button does (WM_SYSCOMMAND, SC_CLOSE).
void PostClose(HWND window);

}  // namespace e2e
