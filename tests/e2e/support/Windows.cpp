#include "support/Windows.h"

#include "support/Wait.h"

namespace e2e {

const char kMessageBoxClass[] = "#32770";

std::string WindowClass(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string WindowText(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

std::vector<HWND> TopLevelWindows(DWORD process_id) {
  struct Search {
    DWORD process_id;
    std::vector<HWND> found;
  } search{process_id, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (s->process_id == 0 || owner == s->process_id) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindTopLevelWindow(DWORD process_id, const char* class_name, const char* title) {
  for (HWND window : TopLevelWindows(process_id)) {
    if (WindowClass(window) != class_name) continue;
    if (title != nullptr && WindowText(window) != title) continue;
    return window;
  }
  return nullptr;
}

HWND WaitForTopLevelWindow(DWORD process_id, const char* class_name, const char* title,
                           DWORD timeout_ms) {
  HWND window = nullptr;
  WaitUntil([&] { return (window = FindTopLevelWindow(process_id, class_name, title)) != nullptr; },
            timeout_ms, 50);
  return window;
}

std::vector<std::string> ChildTexts(HWND window) {
  std::vector<std::string> texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<std::string>*>(data)->push_back(WindowText(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

namespace {

constexpr int kMessageId = 0xFFFF;  // a message box's static control for its message

}  // namespace

HWND WaitForMessageBoxWithText(DWORD process_id, const char* title, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(process_id)) {
          if (WindowClass(window) != kMessageBoxClass || !IsWindowVisible(window)) continue;
          if (title != nullptr && WindowText(window) != title) continue;
          if (WindowText(GetDlgItem(window, kMessageId)).empty()) continue;
          found = window;
          return true;
        }
        return false;
      },
      timeout_ms, 50);
  return found;
}

std::vector<std::string> MessageBoxTexts(HWND box, DWORD timeout_ms) {
  WaitUntil([&] { return !WindowText(GetDlgItem(box, kMessageId)).empty() || !IsWindow(box); },
            timeout_ms);
  return ChildTexts(box);
}

bool Roundtrip(HWND window, DWORD timeout_ms) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeout_ms, &ignored) != 0;
}

void PostClose(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace e2e
