#include "win/gui/Timer.h"

#include <map>

#include "core/Exception.h"
#include "win/gui/Application.h"

namespace {

// Timer ids are never reused, so a WM_TIMER already queued for a deleted timer
// finds nothing instead of a newer one.
std::map<UINT_PTR, TTimer*>& LiveTimers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}
UINT_PTR next_timer_id = 1;

}  // namespace

TTimer::TTimer(const std::string& name, UINT interval, bool enabled)
    : name_(name), interval_(interval), enabled_(enabled), id_(next_timer_id++) {
  LiveTimers()[id_] = this;
  Update();
}

TTimer::~TTimer() {
  if (running_) KillTimer(TimerWindow(), id_);
  LiveTimers().erase(id_);
}

void TTimer::SetInterval(UINT milliseconds) {
  if (interval_ == milliseconds) return;
  interval_ = milliseconds;
  if (running_) {
    KillTimer(TimerWindow(), id_);
    running_ = false;
  }
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  bool should_run = enabled_ && interval_ > 0;
  if (should_run && !running_) {
    if (SetTimer(TimerWindow(), id_, interval_, nullptr) == 0) {
      throw Exception("(TTimer::Update) SetTimer failed for " + name_ + ", error " +
                      std::to_string(GetLastError()));
    }
    running_ = true;
  } else if (!should_run && running_) {
    KillTimer(TimerWindow(), id_);
    running_ = false;
  }
}

HWND TTimer::TimerWindow() {
  static HWND window = [] {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &TTimer::WindowProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "TTimerWindow";
    RegisterClassExA(&window_class);
    return CreateWindowExA(0, "TTimerWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }();
  return window;
}

LRESULT CALLBACK TTimer::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_TIMER) return DefWindowProcA(window, message, wparam, lparam);
  auto found = LiveTimers().find(wparam);
  if (found == LiveTimers().end()) {
    KillTimer(window, wparam);
    return 0;
  }
  TTimer* timer = found->second;
  CallGuarded([timer] {
    if (timer->OnTimer) timer->OnTimer(timer);
  });
  return 0;
}
