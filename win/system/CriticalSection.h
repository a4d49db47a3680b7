// TCriticalSection: a Win32 critical section, owned. Re-entrant for the thread
// that holds it. TLockGuard holds one for the lifetime of a scope.
#pragma once

#include <windows.h>

class TCriticalSection {
 public:
  TCriticalSection();
  ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Acquire();
  void Release();

 private:
  CRITICAL_SECTION section_;
};

class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& lock) : lock_(lock) { lock_.Acquire(); }
  ~TLockGuard() { lock_.Release(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& lock_;
};
