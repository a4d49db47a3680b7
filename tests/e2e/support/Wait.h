// The one bounded wait of the end-to-end tests: every test that waits for
// something the gateway does (a window, a box, a file, a stored report)
// waits through this, never for a fixed time.
#pragma once

#include <windows.h>

namespace e2e {

// Checks done() every poll_ms until it holds or timeout_ms has passed.
// Returns done()'s last answer.
template <class Done>
bool WaitUntil(Done done, DWORD timeout_ms, DWORD poll_ms = 20) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(poll_ms);
  }
}

}  // namespace e2e
