// HL.EXE stand-in: records how it was started and then behaves like a running
// game until it is told to end.
//
// Each start appends one record to HL.log beside the program:
//   start <process id>
//   cmdline <the whole command line>
//   args <the parameters: the command line after the program name>
//   cwd <the current directory>
//   goto <hex bytes of <program dir>\tarvex\goto.cfg> | goto none
// and, when it ends, "end <process id>". The record is written in one append,
// so several copies can share the log.
//
// It ends when its window ("Half-Life stand-in") is closed, or when a file
// HL.end appears beside the program (which it then deletes).
#include <windows.h>

#include <string>

namespace {

const UINT_PTR kPollTimer = 1;
// The program's folder, with a trailing backslash; wide, so that a game
// folder that the ANSI code page cannot name works too.
std::wstring g_dir;

std::wstring ProgramDir() {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// The command line after the program name, as the C runtime splits it off.
std::string Parameters(const char* line) {
  const char* p = line;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

std::string GotoConfigHex() {
  const std::wstring path = g_dir + L"tarvex\\goto.cfg";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "none";
  std::string hex;
  unsigned char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[buffer[i] >> 4];
      hex += digits[buffer[i] & 15];
    }
  }
  CloseHandle(file);
  return hex;
}

void AppendLog(const std::string& text) {
  const std::wstring path = g_dir + L"HL.log";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER: {
      const std::wstring end_file = g_dir + L"HL.end";
      if (GetFileAttributesW(end_file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileW(end_file.c_str());
        DestroyWindow(window);
      }
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  g_dir = ProgramDir();
  char cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryA(sizeof(cwd), cwd);
  const std::string pid = std::to_string(GetCurrentProcessId());
  const char* line = GetCommandLineA();
  AppendLog("start " + pid + "\r\ncmdline " + line + "\r\nargs " + Parameters(line) + "\r\ncwd " +
            cwd + "\r\ngoto " + GotoConfigHex() + "\r\n");

  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = "HalfLifeStandIn";
  RegisterClassA(&window_class);
  HWND window =
      CreateWindowA("HalfLifeStandIn", "Half-Life stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, 320, 120, nullptr, nullptr, instance, nullptr);
  if (window != nullptr) {
    ShowWindow(window, show);
    SetTimer(window, kPollTimer, 50, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  AppendLog("end " + pid + "\r\n");
  return 0;
}
