// Helpers of the in-process window tests: pumping the application's loop until
// something happened, and a watcher that answers message boxes of this process
// from another thread while the GUI thread sits in the box's own loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/gui/Application.h"

namespace guitest {

// Dispatches messages (through the application, so keys pass the dialog
// manager) until done() holds or timeout_ms passed. Returns done().
template <class Done>
bool PumpUntil(Done done, DWORD timeout_ms = 5000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return done();
    Application->ProcessMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

inline void PumpFor(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

inline std::string TextOf(HWND window) {
  char text[4096] = "";
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

// What a message box looked like when it appeared.
struct SeenBox {
  std::string caption;
  std::string text;
  bool has_icon = false;
  HICON icon = nullptr;
  HWND owner = nullptr;
  std::vector<int> buttons;      // ids of the visible buttons
  bool others_disabled = false;  // the windows named in Watch() were disabled
};

// Answers every message box (dialog class "#32770") of this process with
// `button`, recording what it showed.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(int button = IDOK, std::vector<HWND> watch = {})
      : button_(button), watch_(std::move(watch)), thread_([this] { Loop(); }) {}
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }

  std::vector<SeenBox> Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }

 private:
  static constexpr int kTextId = 0xFFFF;  // the message static of a box
  static constexpr int kIconId = 0x0440;  // its icon static

  void Loop() {
    while (!stop_) {
      EnumWindows(
          [](HWND window, LPARAM self) -> BOOL {
            reinterpret_cast<BoxAnswerer*>(self)->Consider(window);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      Sleep(20);
    }
  }

  void Consider(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char class_name[64] = "";
    GetClassNameA(window, class_name, sizeof(class_name));
    if (process != GetCurrentProcessId() || std::string(class_name) != "#32770" ||
        !IsWindowVisible(window) || answered_.count(window)) {
      return;
    }
    answered_.insert(window);
    SeenBox box;
    box.caption = TextOf(window);
    box.text = TextOf(GetDlgItem(window, kTextId));
    HWND icon = GetDlgItem(window, kIconId);
    // A box without an icon keeps an empty icon control.
    if (icon != nullptr && IsWindowVisible(icon)) {
      box.icon = reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0));
    }
    box.has_icon = box.icon != nullptr;
    box.owner = GetWindow(window, GW_OWNER);
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
      HWND button = GetDlgItem(window, id);
      if (button != nullptr && IsWindowVisible(button)) box.buttons.push_back(id);
    }
    box.others_disabled = !watch_.empty();
    for (HWND other : watch_) box.others_disabled &= !IsWindowEnabled(other);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(box);
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button_)));
  }

  int button_;
  std::vector<HWND> watch_;
  std::atomic<bool> stop_{false};
  std::set<HWND> answered_;
  mutable std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

}  // namespace guitest
