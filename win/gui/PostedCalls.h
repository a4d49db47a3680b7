// TPostedCalls: calls handed over from any thread to run, in the order they
// were posted, on the thread that created the object (the GUI thread),
// between two of its messages, also inside nested loops such as a modal box.
// An error that a call raises is shown in the standard error box. Calls still
// pending when the object goes are dropped: destroy it only once no thread
// posts any more.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

class TPostedCalls {
 public:
  TPostedCalls();
  ~TPostedCalls();
  TPostedCalls(const TPostedCalls&) = delete;
  TPostedCalls& operator=(const TPostedCalls&) = delete;

  // Any thread.
  void Post(std::function<void()> call);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void RunPending();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
};
