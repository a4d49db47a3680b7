#include "win/gui/PostedCalls.h"

#include "core/Exception.h"
#include "win/gui/Application.h"

namespace {

const char kWindowClass[] = "TPostedCalls";
constexpr UINT kCallsWaiting = WM_APP + 2;

}  // namespace

TPostedCalls::TPostedCalls() {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TPostedCalls::WindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExA(&window_class);  // fails harmlessly once registered
  window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) throw Exception("(TPostedCalls) CreateWindowEx failed.");
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TPostedCalls::~TPostedCalls() {
  SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void TPostedCalls::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(call));
  }
  PostMessageA(window_, kCallsWaiting, 0, 0);
}

LRESULT CALLBACK TPostedCalls::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* calls = reinterpret_cast<TPostedCalls*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (calls != nullptr && message == kCallsWaiting) {
    calls->RunPending();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void TPostedCalls::RunPending() {
  // One at a time: a call that waits (an error box) lets later messages in,
  // and they go on with the next calls in order.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
    }
    CallGuarded(call);
  }
}
