#include "app/SingleInstance.h"

#include "core/Exception.h"

const char kSingleInstanceMutexName[] = "COMGatewaySingleInstanceMutex";
const char kFirstInstanceWindowClass[] = "TfrmConfig";
const char kFirstInstanceWindowTitle[] = "Quorvane Technologies, Inc. - COM Gateway Configuration";

InstanceProbe ProbeFirstInstance() {
  InstanceProbe probe;
  probe.mutex = CreateMutexA(nullptr, TRUE, kSingleInstanceMutexName);
  const DWORD error = GetLastError();
  if (probe.mutex != nullptr) {
    probe.first = error != ERROR_ALREADY_EXISTS;
  } else if (error == ERROR_ACCESS_DENIED) {
    // Created by another account on this desktop: it exists, so a first
    // copy runs; SYNCHRONIZE is enough to see it end.
    probe.mutex = OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceMutexName);
    probe.first = false;
  }
  return probe;
}

HWND WaitForFirstInstance(InstanceProbe& probe, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    // A first copy that has ended leaves the mutex to us (released, or
    // abandoned when it died): this copy is the first now.
    if (probe.mutex != nullptr) {
      const DWORD wait = WaitForSingleObject(probe.mutex, 0);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        probe.first = true;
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
