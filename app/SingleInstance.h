// One gateway per desktop: the first copy owns a named mutex; a second copy
// finds the first one's main window and asks it to start the game instead of
// running itself. Main thread only.
#pragma once

#include <windows.h>

// The named mutex that marks a running first copy.
extern const char kSingleInstanceMutexName[];  // "COMGatewaySingleInstanceMutex"
// The first copy's main window, by class and title.
extern const char kFirstInstanceWindowClass[];  // "TfrmConfig"
extern const char kFirstInstanceWindowTitle[];
// The "run Tarvex" request (WM_APP + 400), both parameters 0.
constexpr UINT kRunTarvexMessage = 33168;

// Opens the mutex of a running first copy; nullptr when there is none.
HANDLE OpenFirstInstanceMutex();

// Creates the mutex owned by this copy. The result is not checked: a copy
// that could not create it simply runs unmarked.
HANDLE CreateFirstInstanceMutex();

// Posts the "run Tarvex" request to the first copy's main window. Throws
// Exception with the user-facing text when the window is missing or the post
// fails.
void HandOverToFirstInstance();
