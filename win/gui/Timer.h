// TTimer: a message-driven timer of the GUI thread (SetTimer / WM_TIMER on a
// hidden message-only window), so OnTimer runs between other messages, also
// inside nested loops such as a modal message box. It ticks while Enabled and
// Interval > 0. An error leaving OnTimer is shown in the standard error box and
// the timer goes on. Create, change and delete timers on the GUI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "win/gui/Events.h"

class TTimer : public TObject {
 public:
  explicit TTimer(const std::string& name = std::string(), UINT interval = 1000,
                  bool enabled = true);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  const std::string& Name() const { return name_; }
  UINT Interval() const { return interval_; }
  void SetInterval(UINT milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static HWND TimerWindow();
  void Update();

  std::string name_;
  UINT interval_;
  bool enabled_;
  UINT_PTR id_;
  bool running_ = false;
};
