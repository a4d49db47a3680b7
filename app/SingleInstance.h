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

// How long a second copy waits for a first copy that is still starting to
// show its main window: a cold start under load takes a few seconds.
constexpr DWORD kFirstInstanceWaitMs = 10000;

// The probe for a first copy and the mutex it leaves this copy.
class TInstanceMutex {
 public:
  // Creates the mutex, or opens the one a running copy created: one step, so
  // two copies starting together cannot both see no mutex and both be first.
  // A mutex that cannot be had at all leaves this copy first, unmarked.
  TInstanceMutex();
  // Releases the mutex when this copy owns it, and closes it.
  ~TInstanceMutex();
  TInstanceMutex(const TInstanceMutex&) = delete;
  TInstanceMutex& operator=(const TInstanceMutex&) = delete;

  bool First() const { return first_; }

  // Waits up to timeout_ms for the first copy's main window (class and title
  // as above) and returns it; nullptr when the time is up. When the first
  // copy ends meanwhile, this copy takes the mutex over, becomes First() and
  // nullptr comes back at once. Dispatches no messages: a copy that hands
  // over takes no report.
  HWND WaitForFirst(DWORD timeout_ms = kFirstInstanceWaitMs);

 private:
  HANDLE mutex_ = nullptr;
  bool first_ = true;
};

// Posts the "run Tarvex" request to the first copy's main window. Throws
// Exception with the user-facing text when first is nullptr or the post
// fails.
void HandOverToFirstInstance(HWND first);
