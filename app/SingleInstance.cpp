#include "app/SingleInstance.h"

#include "core/Exception.h"

const char kSingleInstanceMutexName[] = "COMGatewaySingleInstanceMutex";
const char kFirstInstanceWindowClass[] = "TfrmConfig";
const char kFirstInstanceWindowTitle[] = "Quorvane Technologies, Inc. - COM Gateway Configuration";

HANDLE OpenFirstInstanceMutex() {
  // SYNCHRONIZE is granted on any mutex of the same desktop session, so the
  // probe succeeds whenever the mutex exists.
  return OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceMutexName);
}

HANDLE CreateFirstInstanceMutex() { return CreateMutexA(nullptr, TRUE, kSingleInstanceMutexName); }

void HandOverToFirstInstance() {
  HWND first = FindWindowA(kFirstInstanceWindowClass, kFirstInstanceWindowTitle);
  if (first == nullptr) {
    throw Exception(
        "Can't find first instance of the COM Gateway, please contact the Tarvex team.");
  }
  if (!PostMessageA(first, kRunTarvexMessage, 0, 0)) {
    throw Exception("Could not post 'run Tarvex' message, please contact the Tarvex team.");
  }
}
