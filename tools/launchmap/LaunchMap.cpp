// launchmap <title...>: opens a top-level window with the given title (its
// arguments joined by spaces) and stays until that window is closed. A window
// titled "LAUNCHMAPXYZ:<map>|<x>,<y>,<z>" asks a running COM Gateway to start
// the game on that map at that place; the gateway closes the window when it
// takes the request. Exit code 0 when the window was closed, 2 on misuse.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  if (__argc < 2) {
    MessageBoxA(nullptr, "Usage: launchmap \"LAUNCHMAPXYZ:<map>|<x>,<y>,<z>\"", "launchmap",
                MB_OK | MB_ICONINFORMATION);
    return 2;
  }
  std::string title = __argv[1];
  for (int i = 2; i < __argc; ++i) title += std::string(" ") + __argv[i];

  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = "LaunchMapRequest";
  RegisterClassA(&window_class);
  HWND window = CreateWindowA("LaunchMapRequest", title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 480, 100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
