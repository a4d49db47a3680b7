#include "app/SingleInstance.h"

#include "core/Exception.h"

const char kSingleInstanceMutexName[] = "COMGatewaySingleInstanceMutex";
const char kFirstInstanceWindowClass[] = "TfrmConfig";
const char kFirstInstanceWindowTitle[] = "Quorvane Technologies, Inc. - COM Gateway Configuration";

TInstanceMutex::TInstanceMutex() {
  mutex_ = CreateMutexA(nullptr, TRUE, kSingleInstanceMutexName);
  const DWORD error = GetLastError();
  if (mutex_ != nullptr) {
    first_ = error != ERROR_ALREADY_EXISTS;
  } else if (error == ERROR_ACCESS_DENIED) {
    // Created by another account on this desktop: it exists, so a first
    // copy runs; SYNCHRONIZE is enough to see it end.
    mutex_ = OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceMutexName);
    first_ = false;
  }
}

TInstanceMutex::~TInstanceMutex() {
  if (mutex_ == nullptr) return;
  if (first_) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

HWND TInstanceMutex::WaitForFirst(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    // A first copy that has ended leaves the mutex to us (released, or
    // abandoned when it died): this copy is the first now.
    if (mutex_ != nullptr) {
      const DWORD wait = WaitForSingleObject(mutex_, 0);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        first_ = true;
        return nullptr;
      }
    }
    HWND first = FindWindowA(kFirstInstanceWindowClass, kFirstInstanceWindowTitle);
    if (first != nullptr || GetTickCount64() >= deadline) return first;
    Sleep(50);
  }
}

void HandOverToFirstInstance(HWND first) {
  if (first == nullptr) {
    throw Exception(
        "Can't find first instance of the COM Gateway, please contact the Tarvex team.");
  }
  if (!PostMessageA(first, kRunTarvexMessage, 0, 0)) {
    throw Exception("Could not post 'run Tarvex' message, please contact the Tarvex team.");
  }
}
