/*
 * Builds a top-level window from layout data and turns its messages into form behaviour.
 * WM_NCCREATE ties the window to its object, so later messages go from WindowProc through Dispatch
 * to the handlers. window_state_, modal_ and ModalResult link messages with callers: sizing
 * messages record the state that the next showing applies, and closing a modal form only sets a
 * result, which the loop in ShowModal then acts on. WM_NCDESTROY clears handle_, which the other
 * methods use.
 */
#include "win/gui/Form.h"

#include <algorithm>
#include <map>

#include "win/gui/Application.h"

namespace {

const char kFormProperty[] = "GatewayForm";

// WS_VISIBLE is left out, so a window starts hidden and SetVisible decides when it appears.
// WS_EX_CONTROLPARENT lets Tab navigation descend into child windows.
DWORD StyleFor(const TFormLayout& layout, DWORD& ex_style) {
  ex_style = WS_EX_CONTROLPARENT;
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  switch (layout.Border) {
    case TBorderStyle::Sizeable:
      style |= WS_OVERLAPPED | WS_THICKFRAME;
      break;
    case TBorderStyle::Single:
      style |= WS_OVERLAPPED;
      break;
    case TBorderStyle::Dialog:
      ex_style |= WS_EX_DLGMODALFRAME;
      // Returns early: a dialog gets neither box, although the layout's MinimizeBox and
      // MaximizeBox default to true.
      return style | WS_POPUP | DS_MODALFRAME;
  }
  if (layout.MinimizeBox) style |= WS_MINIMIZEBOX;
  if (layout.MaximizeBox) style |= WS_MAXIMIZEBOX;
  return style;
}

struct OtherWindowsSearch {
  HWND except;
  std::vector<HWND> found;
};

// A named CALLBACK, not a lambda: a lambda has the wrong calling convention on
// 32-bit Windows.
BOOL CALLBACK CollectOtherWindow(HWND window, LPARAM context) {
  auto* s = reinterpret_cast<OtherWindowsSearch*>(context);
  if (window != s->except && IsWindowVisible(window) && IsWindowEnabled(window)) {
    s->found.push_back(window);
  }
  return TRUE;
}

// Every visible, enabled top-level window of this thread but `except`.
std::vector<HWND> DisableOtherWindows(HWND except) {
  OtherWindowsSearch search{except, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectOtherWindow, reinterpret_cast<LPARAM>(&search));
  // Only windows that were enabled are listed, so nested modal forms undo just their own work: if
  // A disabled the main window and B then disables A, closing B enables A alone.
  for (HWND window : search.found) EnableWindow(window, FALSE);
  return search.found;
}

}  // namespace

// The order matters: the window needs its class, and the controls need the window as parent.
// Messages that arrive meanwhile reach TForm::Dispatch, not a derived override, because the
// derived part does not exist yet.
TForm::TForm(const TFormLayout& layout) : layout_(layout) {
  RegisterWindowClass();
  CreateWindowFromLayout();
  CreateControls();
  for (const TTimerLayout& timer : layout_.Timers) {
    timers_.push_back(std::make_unique<TTimer>(timer.Name, timer.Interval, timer.Enabled));
  }
}

TForm::~TForm() {
  timers_.clear();
  controls_.clear();
  // WM_NCDESTROY clears handle_, so a window that is already gone is not destroyed again.
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void TForm::RegisterWindowClass() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA existing = {};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExA(instance, layout_.ClassName.c_str(), &existing)) return;
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = &TForm::WindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = layout_.Icon.empty() ? nullptr : LoadIconA(instance, layout_.Icon.c_str());
  if (window_class.hIcon == nullptr) {
    window_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  }
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // Windows expects a system colour index plus one here.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = layout_.ClassName.c_str();
  if (RegisterClassExA(&window_class) == 0) {
    throw Exception("(TForm::RegisterWindowClass) RegisterClassEx failed for " + layout_.ClassName +
                    ", error " + std::to_string(GetLastError()));
  }
}

void TForm::CreateWindowFromLayout() {
  DWORD ex_style = 0;
  DWORD style = StyleFor(layout_, ex_style);
  // Built before the frame is measured, because a menu bar adds to the window's height.
  if (!layout_.Menu.empty()) menu_ = std::make_unique<TMainMenu>(layout_.Menu);
  RECT frame = {0, 0, layout_.Width, layout_.Height};
  if (layout_.ClientSize) AdjustWindowRectEx(&frame, style, menu_ != nullptr, ex_style);
  // AdjustWindowRectEx moves the left and top edges below zero: a 400 by 300 client area might
  // become (-8, -31, 408, 308), giving a window of 416 by 339.
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int left = layout_.Left;
  int top = layout_.Top;
  if (layout_.Position == TPosition::ScreenCenter) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // In a work area from 0 to 1920 a window 400 wide lands at 760.
    left = work.left + (work.right - work.left - width) / 2;
    top = work.top + (work.bottom - work.top - height) / 2;
  }
  handle_ = CreateWindowExA(ex_style, layout_.ClassName.c_str(), layout_.Caption.c_str(), style,
                            left, top, width, height, Application->OwnerWindow(),
                            menu_ ? menu_->Handle() : nullptr, GetModuleHandleA(nullptr), this);
  if (handle_ == nullptr) {
    throw Exception("(TForm::CreateWindowFromLayout) CreateWindowEx failed for " +
                    layout_.ClassName + ", error " + std::to_string(GetLastError()));
  }
  if (menu_) menu_->AttachTo(handle_);
  if (layout_.ClientSize) {
    // The frame metrics may differ from what AdjustWindowRectEx assumed (a
    // wrapped menu bar, the window manager): correct by what is missing.
    RECT client;
    GetClientRect(handle_, &client);
    int missing_width = layout_.Width - client.right;
    int missing_height = layout_.Height - client.bottom;
    if (missing_width != 0 || missing_height != 0) {
      SetWindowPos(handle_, nullptr, 0, 0, width + missing_width, height + missing_height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

void TForm::CreateControls() {
  HFONT font = SharedFont(layout_.FontName, layout_.FontHeight);
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The empty name stands for the form. Panels are added as they are created, so a panel must come
  // before its children, and no other kind can be a parent.
  std::map<std::string, HWND> parents = {{"", handle_}};
  // Starting at 100 keeps control ids clear of IDOK and IDCANCEL, which HandleCommand treats as
  // keyboard requests.
  int next_id = 100;
  for (const TControlLayout& layout : layout_.Controls) {
    auto parent = parents.find(layout.Parent);
    if (parent == parents.end()) {
      throw Exception("(TForm::CreateControls) " + layout.Name + " names unknown parent " +
                      layout.Parent);
    }
    controls_.push_back(CreateControl(layout, this, parent->second, next_id++, font));
    if (layout.Kind == TControlKind::Panel) parents[layout.Name] = controls_.back()->Handle();
  }
  // The dialog manager tabs through siblings in Z order: put each parent's
  // tab stops last, in their tab order, below labels and frames.
  std::vector<TControl*> tabbed;
  for (auto& control : controls_) {
    if (control->Layout().TabOrder >= 0) tabbed.push_back(control.get());
  }
  // Stable, so controls with equal TabOrder keep their layout order.
  std::stable_sort(tabbed.begin(), tabbed.end(), [](TControl* a, TControl* b) {
    return a->Layout().TabOrder < b->Layout().TabOrder;
  });
  // Each control is put below the previous one, so orders 0, 1, 2 end with 0 highest and 2 lowest.
  for (TControl* control : tabbed) {
    SetWindowPos(control->Handle(), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  AlignControls();
}

// With a client area 400 high and one Top control of 40, a Client control starts at 40 and is 360
// high. Client does not advance top, so Top controls belong before it in the layout.
void TForm::AlignControls() {
  RECT client;
  GetClientRect(handle_, &client);
  int top = 0;
  for (auto& control : controls_) {
    const TControlLayout& layout = control->Layout();
    if (!layout.Parent.empty()) continue;
    if (layout.Align == TAlign::Top) {
      control->SetBounds(0, top, client.right, layout.Height);
      top += layout.Height;
    } else if (layout.Align == TAlign::Client) {
      control->SetBounds(0, top, client.right, std::max<int>(0, client.bottom - top));
    }
  }
}

TMenuItem* TForm::FindMenuItem(const std::string& name) const {
  TMenuItem* item = menu_ ? menu_->Find(name) : nullptr;
  if (item == nullptr) {
    throw Exception("(TForm::FindMenuItem) " + layout_.ClassName + " has no menu item " + name);
  }
  return item;
}

TTimer* TForm::FindTimer(const std::string& name) const {
  for (auto& timer : timers_) {
    if (timer->Name() == name) return timer.get();
  }
  throw Exception("(TForm::FindTimer) " + layout_.ClassName + " has no timer " + name);
}

bool TForm::Visible() const { return (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    if (OnShow) OnShow(this);
    KeepOnScreen();
    int command = window_state_ == wsMinimized   ? SW_SHOWMINIMIZED
                  : window_state_ == wsMaximized ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL;
    ShowWindow(handle_, command);
  } else {
    if (OnHide) OnHide(this);
    ShowWindow(handle_, SW_HIDE);
  }
}

void TForm::Show() {
  SetVisible(true);
  BringToFront();
}

void TForm::Hide() { SetVisible(false); }

void TForm::KeepOnScreen() {
  // A window placed for a larger desktop must still be reachable on this one.
  if (placed_) return;
  placed_ = true;
  RECT window;
  GetWindowRect(handle_, &window);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoA(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // With a work area of 0 to 1920, a window 400 wide at 2500 moves to 1520. The outer max wins for
  // a window wider than the area, which then starts at the area's left edge.
  int left = std::max<int>(work.left,
                           std::min<int>(window.left, work.right - (window.right - window.left)));
  int top = std::max<int>(work.top,
                          std::min<int>(window.top, work.bottom - (window.bottom - window.top)));
  if (left != window.left || top != window.top) {
    SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  return can_close;
}

void TForm::Close() {
  if (modal_) {
    ModalResult = mrCancel;  // the modal loop asks the close query
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Hide();
  }
}

int TForm::ShowModal() {
  if (modal_ || Visible()) {
    throw Exception("(TForm::ShowModal) " + layout_.ClassName + " is already showing");
  }
  HWND previous = GetActiveWindow();
  std::vector<HWND> disabled = DisableOtherWindows(handle_);
  // The other windows are enabled before this one is hidden; otherwise the thread would have no
  // enabled window to activate, and another program could come to the front.
  auto restore = [&] {
    modal_ = false;
    for (HWND window : disabled) EnableWindow(window, TRUE);
    Hide();
    if (previous != nullptr && IsWindow(previous)) SetActiveWindow(previous);
  };
  modal_ = true;
  ModalResult = mrNone;
  // A throw from OnShow or the loop must not leave the thread's other windows disabled.
  try {
    Show();
    for (;;) {
      Application->HandleMessage();
      // Termination without a result counts as cancel, which gets the loop past the next test.
      if (Application->Terminated() && ModalResult == mrNone) ModalResult = mrCancel;
      if (ModalResult == mrNone) continue;
      TCloseAction action = caNone;
      // Once the application is ending, OnCloseQuery is no longer asked and cannot refuse.
      if (Application->Terminated() || CloseQuery()) {
        action = caHide;
        if (OnClose) OnClose(this, action);
      }
      if (action != caNone) break;
      // The close was refused: without this reset the query would be asked again after every
      // message.
      ModalResult = mrNone;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return ModalResult;
}

std::string TForm::Caption() const {
  char text[1024] = "";
  GetWindowTextA(handle_, text, sizeof(text));
  return text;
}

void TForm::SetCaption(const std::string& caption) { SetWindowTextA(handle_, caption.c_str()); }
bool TForm::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }
void TForm::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

void TForm::SetWindowState(TWindowState state) {
  if (state == window_state_) return;
  // The WM_SIZE that ShowWindow causes writes this field too, so it ends up with the state the
  // window really took.
  window_state_ = state;
  if (!Visible()) return;  // applied when shown
  ShowWindow(handle_, state == wsMinimized   ? SW_MINIMIZE
                      : state == wsMaximized ? SW_MAXIMIZE
                                             : SW_RESTORE);
}

void TForm::BringToFront() { SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

TButton* TForm::FindButton(bool want_default) const {
  for (auto& control : controls_) {
    auto* button = dynamic_cast<TButton*>(control.get());
    if (button != nullptr && (want_default ? button->IsDefault() : button->IsCancel())) {
      return button;
    }
  }
  return nullptr;
}

bool TForm::HandleCommand(WPARAM wparam, LPARAM lparam) {
  LRESULT ignored = 0;
  // A non-zero lparam is the handle of the notifying control.
  if (lparam != 0 && ReflectToControl(WM_COMMAND, wparam, lparam, ignored)) return true;
  WORD id = LOWORD(wparam);
  // The high word is 0 for a menu click and 1 for an accelerator.
  if (HIWORD(wparam) <= 1 && lparam == 0 && menu_ != nullptr) {
    if (TMenuItem* item = menu_->FindCommand(id)) {
      // Also a command posted while its bar item is disabled is refused.
      if (item->Reachable()) item->Click();
      // A refused command still counts as handled.
      return true;
    }
  }
  if (id == IDCANCEL || id == IDOK) {
    // Esc (IDCANCEL), or Enter with no default button: the dialog manager's
    // way of asking for the cancel or default button.
    TButton* button = FindButton(id == IDOK);
    if (button != nullptr && button->Enabled() && button->Visible()) button->Click();
    return true;
  }
  return false;
}

void TForm::HandleActivate(WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(handle_, focus)) last_focus_ = focus;
    return;
  }
  if (HIWORD(wparam) != 0) return;  // activated while minimised
  HWND target = last_focus_;
  // The remembered control may have been destroyed, disabled or hidden meanwhile, and its handle
  // may even have been reused; then the first tab stop is chosen.
  if (target == nullptr || !IsWindow(target) || !IsChild(handle_, target) ||
      !IsWindowEnabled(target) || !IsWindowVisible(target)) {
    target = GetNextDlgTabItem(handle_, nullptr, FALSE);
  }
  ::SetFocus(target != nullptr ? target : handle_);
}

void TForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_CLOSE:
      // Returning keeps WM_CLOSE from DefWindowProcA, which would destroy the window even if the
      // close was refused.
      Close();
      return;
    case WM_SIZE:
      window_state_ = message.WParam == SIZE_MINIMIZED   ? wsMinimized
                      : message.WParam == SIZE_MAXIMIZED ? wsMaximized
                                                         : wsNormal;
      // The client area of a minimised window is empty; aligning to it would collapse the
      // controls.
      if (message.WParam != SIZE_MINIMIZED) AlignControls();
      if (OnResize) OnResize(this);
      return;
    case WM_COMMAND:
      if (HandleCommand(message.WParam, message.LParam)) return;
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (ReflectToControl(message.Msg, message.WParam, message.LParam, message.Result)) return;
      break;
    case DM_GETDEFID: {
      TButton* button = FindButton(true);
      // With 0 the dialog manager sends IDOK on Enter instead, which HandleCommand handles.
      message.Result = button ? MAKELRESULT(GetDlgCtrlID(button->Handle()), DC_HASDEFID) : 0;
      return;
    }
    case WM_ACTIVATE:
      // DefWindowProcA would give the focus to the form itself, undoing the choice made here.
      HandleActivate(message.WParam);
      return;
  }
  message.Result = DefWindowProcA(handle_, message.Msg, message.WParam, message.LParam);
}

TForm* TForm::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<TForm*>(GetPropA(window, kFormProperty));
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  TForm* form = nullptr;
  if (msg == WM_NCCREATE) {
    form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    // Set before CreateWindowExA returns, because Dispatch already runs for the messages sent
    // during creation and needs it.
    form->handle_ = window;
    SetPropA(window, kFormProperty, form);
  } else {
    form = FromHandle(window);
  }
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE has stored the form.
  if (form == nullptr) return DefWindowProcA(window, msg, wparam, lparam);
  // The last message a window gets: the link is cut in both directions, so neither side keeps a
  // stale reference.
  if (msg == WM_NCDESTROY) {
    RemovePropA(window, kFormProperty);
    form->handle_ = nullptr;
    return DefWindowProcA(window, msg, wparam, lparam);
  }
  TMessage message = {msg, wparam, lparam, 0};
  CallGuarded([&] { form->Dispatch(message); });
  return message.Result;
}
