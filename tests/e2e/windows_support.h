// Reading the gateway's windows from outside, as a playtester's screen shows
// them: control texts (asked from the control itself), rectangles within the
// parent, the message boxes' captions, texts, icons and buttons; screenshots
// kept in <build>/artifacts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "forms/Layouts.h"
#include "support/Gateway.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/Windows.h"

namespace windows_e2e {

// The text a control holds now (an edit's content too), asked with WM_GETTEXT.
inline std::string ControlText(HWND window) {
  char text[2048] = "";
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  return std::string(text, copied);
}

inline void SetControlText(HWND window, const std::string& text) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, 5000, &ignored);
}

// A window's rectangle in its parent's client coordinates (left, top, width, height).
struct Box {
  int left, top, width, height;
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};
inline std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.left << ", " << b.top << ", " << b.width << ", " << b.height << ")";
}

inline Box BoxInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

inline std::vector<HWND> DirectChildren(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// The direct child of this class whose top-left corner lies at (left, top).
inline HWND ChildAt(HWND parent, const std::string& class_name, int left, int top) {
  for (HWND child : DirectChildren(parent)) {
    Box box = BoxInParent(child);
    if (e2e::WindowClass(child) == class_name && box.left == left && box.top == top) return child;
  }
  return nullptr;
}

// A message box as it shows: caption, message, buttons, icon, default button.
struct MessageBoxView {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // ids of the visible buttons, in id order
  bool has_icon = false;
  int default_button = 0;
};

inline MessageBoxView ReadMessageBox(HWND box) {
  constexpr int kTextId = 0xFFFF;
  constexpr int kIconId = 0x0440;
  MessageBoxView view;
  view.window = box;
  view.caption = e2e::WindowText(box);
  view.text = ControlText(GetDlgItem(box, kTextId));
  HWND icon = GetDlgItem(box, kIconId);
  DWORD_PTR icon_handle = 0;
  if (icon != nullptr && IsWindowVisible(icon)) {
    SendMessageTimeoutA(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon_handle);
  }
  view.has_icon = icon_handle != 0;  // a box without icon keeps an empty icon control
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = GetDlgItem(box, id);
    if (button == nullptr || !IsWindowVisible(button)) continue;
    view.buttons.push_back(id);
    if ((GetWindowLongA(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) view.default_button = id;
  }
  return view;
}

// The visible message boxes of the process.
inline std::vector<HWND> MessageBoxes(DWORD process_id) {
  std::vector<HWND> boxes;
  for (HWND window : e2e::TopLevelWindows(process_id)) {
    if (e2e::WindowClass(window) == e2e::kMessageBoxClass && IsWindowVisible(window)) {
      boxes.push_back(window);
    }
  }
  return boxes;
}

inline bool AnyMessageBox(DWORD process_id) { return !MessageBoxes(process_id).empty(); }

// Waits for a visible message box of the process (with caption, when given)
// and reads it once it holds its message; window is null on timeout.
inline MessageBoxView WaitForMessageBox(DWORD process_id, DWORD timeout_ms = 10000,
                                        const char* caption = nullptr) {
  HWND found = nullptr;
  e2e::WaitUntil(
      [&] {
        for (HWND window : MessageBoxes(process_id)) {
          if (caption != nullptr && e2e::WindowText(window) != caption) continue;
          found = window;
          return true;
        }
        return false;
      },
      timeout_ms, 50);
  if (found == nullptr) return MessageBoxView();
  e2e::MessageBoxTexts(found);
  return ReadMessageBox(found);
}

// Presses a button of a message box; returns once the box is gone.
inline bool Answer(const MessageBoxView& box, int button) {
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, button)));
  return e2e::WaitUntil(
      [&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }, 5000);
}

template <class Done>
bool WaitFor(Done done, DWORD timeout_ms = 10000) {
  return e2e::WaitUntil(done, timeout_ms);
}

// Asks the main window for the unsent-report count and returns its
// "Statistics" box, unanswered (window null on timeout). The command is
// posted: when its box shows, the main window has handled everything posted
// to it before, and any box that raised would be showing too.
inline MessageBoxView AskUnsentCount(HWND main_window, DWORD process_id) {
  PostMessageA(main_window, WM_COMMAND, kCommandUnsentReportCount, 0);
  return WaitForMessageBox(process_id, 10000, "Statistics");
}

// Opens the diagnostics window as a studio does, with the hidden gesture
// (Ctrl+Shift+click on the main window's warning label), and waits until it
// shows. Hidden, that window keeps what changed and draws nothing: its
// controls are read while it shows. Null when it did not show in time.
inline HWND OpenDiagnostics(HWND main_window, DWORD process_id, DWORD timeout_ms = 10000) {
  HWND warning = ChildAt(ChildAt(main_window, "TPanel", 0, 144), "Static", 24, 26);
  PostMessageA(warning, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL | MK_SHIFT, MAKELPARAM(4, 4));
  PostMessageA(warning, WM_LBUTTONUP, MK_CONTROL | MK_SHIFT, MAKELPARAM(4, 4));
  HWND diagnostics = nullptr;
  e2e::WaitUntil(
      [&] {
        diagnostics = e2e::FindTopLevelWindow(process_id, e2e::kDiagnosticsWindowClass,
                                              e2e::kDiagnosticsWindowTitle);
        return diagnostics != nullptr && IsWindowVisible(diagnostics);
      },
      timeout_ms);
  return diagnostics != nullptr && IsWindowVisible(diagnostics) ? diagnostics : nullptr;
}

// Opens the queue viewer through the diagnostics window's menu, as a studio
// does; the diagnostics window stays open (diagnostics receives it). Null when
// either did not show in time.
inline HWND OpenQueueViewer(HWND main_window, DWORD process_id, HWND* diagnostics = nullptr) {
  HWND opened = OpenDiagnostics(main_window, process_id);
  if (diagnostics != nullptr) *diagnostics = opened;
  if (opened == nullptr) return nullptr;
  PostMessageA(opened, WM_COMMAND, kCommandViewMessageQueue, 0);
  HWND viewer = nullptr;
  e2e::WaitUntil(
      [&] {
        viewer = e2e::FindTopLevelWindow(process_id, "TfrmViewQueue", "frmViewQueue");
        return viewer != nullptr && IsWindowVisible(viewer);
      },
      10000);
  return viewer != nullptr && IsWindowVisible(viewer) ? viewer : nullptr;
}

// How many pixels of a screen rectangle the predicate accepts, as drawn now.
template <class Accept>
int CountPixels(const RECT& area, Accept accept) {
  HDC screen = GetDC(nullptr);
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += accept(GetPixel(screen, x, y)) ? 1 : 0;
  }
  ReleaseDC(nullptr, screen);
  return count;
}

// A key as the keyboard would deliver it to the focused control.
inline void PressKey(HWND control, WPARAM key) {
  PostMessageA(control, WM_KEYDOWN, key, 1);
  PostMessageA(control, WM_KEYUP, key, 0xC0000001);
}

// The number of lines of another process's list box (0 when it does not answer).
inline int ListBoxCount(HWND list) {
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count)) return 0;
  return static_cast<LRESULT>(count) == LB_ERR ? 0 : static_cast<int>(count);
}

// One line of another process's list box. Asked in UTF-16: Wine hands
// LB_GETTEXT of another process's list box back as wide text even to an ANSI
// caller.
inline std::string ListBoxLine(HWND list, int index) {
  wchar_t text[2048] = L"";
  DWORD_PTR length = 0;
  SendMessageTimeoutW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, &length);
  return e2e::Ansi(std::wstring(text, static_cast<LRESULT>(length) == LB_ERR ? 0 : length));
}

inline std::vector<std::string> ListBoxLines(HWND list) {
  std::vector<std::string> lines;
  const int count = ListBoxCount(list);
  for (int i = 0; i < count; ++i) lines.push_back(ListBoxLine(list, i));
  return lines;
}

// Saves the whole X screen as <build>/artifacts/<name>.png (ImageMagick's
// import, started as a Unix program from under Wine). True when written.
inline bool Screenshot(const std::string& name) {
  const std::wstring folder = e2e::BinFolder() + L"\\..\\artifacts";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = folder + L"\\" + e2e::Wide(name) + L".png";
  char unix_path[MAX_PATH * 2] = "";
  // Z: is the root of the Unix file system in every Wine prefix.
  std::string path = e2e::Ansi(file);
  if (path.size() < 2 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return false;
  for (size_t i = 2, j = 0; i < path.size() && j + 1 < sizeof(unix_path); ++i, ++j) {
    unix_path[j] = path[i] == '\\' ? '/' : path[i];
  }
  char display[64] = "";
  GetEnvironmentVariableA("DISPLAY", display, sizeof(display));
  DeleteFileW(file.c_str());
  std::string command =
      std::string("/usr/bin/import -window root -display ") + display + " " + unix_path;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA("/usr/bin/import", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 20000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return WaitFor([&] { return e2e::FileExists(file); }, 5000);
}

}  // namespace windows_e2e
