// TThread: a Win32 thread that runs the virtual Execute of a derived class.
//
// The thread is started by Start() once the object is fully constructed, so
// Execute never runs on a half-constructed object; the thread is created
// suspended and runs only after its handle is stored, so even a thread that
// frees itself at once never races its own start. An error that
// leaves Execute is caught at the thread's entry (no exception crosses it) and
// kept as FatalMessage(). A free-on-terminate thread deletes itself when
// Execute returns: its creator must not touch it afterwards unless something
// it shares with the thread says it is still alive. Otherwise the owner asks
// it to Terminate, calls WaitFor and then deletes it (the base destructor waits
// too, but by then the derived object is already gone).
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "win/system/Handles.h"

class TThread {
 public:
  explicit TThread(bool freeOnTerminate);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Asks Execute to end; only sets the flag that Terminated() reads.
  // Safe from any thread while the object exists.
  void Terminate();
  bool Terminated() const;

  // Waits until Execute has returned (not for free-on-terminate threads).
  void WaitFor();
  // The message of the error that ended Execute, empty if none did; valid
  // after WaitFor.
  const std::string& FatalMessage() const;

 protected:
  // Creates the running thread. Throws Exception when Windows cannot; the
  // object is then still the caller's to delete (a free-on-terminate one
  // included: no thread exists that could free it).
  void Start();
  virtual void Execute() = 0;

 public:
  // Tests put a failing stand-in for CreateThread here; null: the system's.
  using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T,
                                               LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
  static CreateThreadFunction CreateThreadForTests;

 private:
  static DWORD WINAPI ThreadEntry(void* self);

  ScopedKernelHandle handle_;
  const bool free_on_terminate_;
  std::atomic<bool> terminated_{false};
  std::string fatal_message_;
};
