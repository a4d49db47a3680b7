#include "win/system/Thread.h"

#include <exception>

#include "core/Exception.h"

TThread::CreateThreadFunction TThread::CreateThreadForTests = nullptr;

TThread::TThread(bool freeOnTerminate) : free_on_terminate_(freeOnTerminate) {}

TThread::~TThread() {
  if (!handle_) return;
  // A self-freeing thread runs this on itself; anyone else waits for the end.
  if (!free_on_terminate_ && GetThreadId(handle_.get()) != GetCurrentThreadId()) {
    Terminate();
    WaitForSingleObject(handle_.get(), INFINITE);
  }
}

void TThread::Start() {
  DWORD id = 0;
  const CreateThreadFunction create =
      CreateThreadForTests != nullptr ? CreateThreadForTests : &CreateThread;
  handle_.reset(create(nullptr, 0, &TThread::ThreadEntry, this, CREATE_SUSPENDED, &id));
  if (!handle_) {
    throw Exception("(TThread::Start) CreateThread failed with error " +
                    std::to_string(GetLastError()) + ".");
  }
  if (ResumeThread(handle_.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    // It never ran, so it never will: the object stays the caller's.
    TerminateThread(handle_.get(), 0);
    handle_.reset();
    throw Exception("(TThread::Start) ResumeThread failed with error " + std::to_string(error) +
                    ".");
  }
}

void TThread::Terminate() { terminated_ = true; }

bool TThread::Terminated() const { return terminated_; }

void TThread::WaitFor() {
  if (handle_) WaitForSingleObject(handle_.get(), INFINITE);
}

const std::string& TThread::FatalMessage() const { return fatal_message_; }

DWORD WINAPI TThread::ThreadEntry(void* self) {
  TThread* thread = static_cast<TThread*>(self);
  try {
    thread->Execute();
  } catch (const std::exception& error) {
    thread->fatal_message_ = error.what();
  } catch (...) {
    thread->fatal_message_ = "(TThread::Execute) unknown error.";
  }
  if (thread->free_on_terminate_) {
    // Nobody waits for a self-freeing thread: the debugger is the only place
    // its error can still go.
    if (!thread->fatal_message_.empty()) OutputDebugStringA(thread->fatal_message_.c_str());
    delete thread;
  }
  return 0;
}
