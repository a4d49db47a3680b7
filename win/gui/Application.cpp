#include "win/gui/Application.h"

#include "win/gui/Form.h"
#include "win/system/AnsiText.h"
#include "win/system/ProgramFile.h"
#include "win/system/Utf8Text.h"

namespace {

TApplication the_application;

const char kOwnerClass[] = "TApplication";

int StartupShowCommand() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

}  // namespace

TApplication* Application = &the_application;

TApplication::TApplication() = default;

TApplication::~TApplication() {
  if (owner_ != nullptr) DestroyWindow(owner_);
}

void TApplication::Initialize() {
  if (owner_ != nullptr) return;
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TApplication::OwnerProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kOwnerClass;
  RegisterClassExA(&window_class);
  owner_ = CreateWindowExA(0, kOwnerClass, GetTitle().c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

std::string TApplication::ExeName() const { return ProgramFilePath(); }

std::string TApplication::GetTitle() const {
  if (!title_.empty()) return title_;
  std::string name = ExeName();
  std::string::size_type slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return Ansi(Utf16(name));  // a caption: the program's ANSI text
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  if (owner_ != nullptr) SetWindowTextA(owner_, title_.c_str());
}

void TApplication::HideOwnerWindow() {
  if (owner_ != nullptr) ShowWindow(owner_, SW_HIDE);
}

HWND TApplication::OwnerWindow() const { return owner_; }

LRESULT CALLBACK TApplication::OwnerProc(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) {
  if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_RESTORE &&
      Application->owner_ == window && Application->minimized_) {
    CallGuarded([] { Application->Restore(); });
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void TApplication::Adopt(TForm* form, std::function<void()> clear_reference) {
  forms_.push_back({form, std::move(clear_reference)});
}

TForm* TApplication::MainForm() const { return forms_.empty() ? nullptr : forms_.front().form; }

void TApplication::Run() { Run(StartupShowCommand()); }

void TApplication::Run(int show_command) {
  TForm* main = MainForm();
  if (main != nullptr) {
    if (show_command == SW_SHOWMINNOACTIVE) {
      // Not shown: its first showing (and what that starts) waits until the
      // user restores the application.
      Minimize();
    } else {
      if (show_command == SW_SHOWMAXIMIZED) main->SetWindowState(wsMaximized);
      main->Show();
    }
  }
  while (!terminated_) HandleMessage();
}

void TApplication::Minimize() {
  if (owner_ == nullptr) return;
  minimized_ = true;
  ShowWindow(owner_, SW_SHOWMINNOACTIVE);
}

void TApplication::Restore() {
  minimized_ = false;
  ShowWindow(owner_, SW_HIDE);
  TForm* main = MainForm();
  if (main != nullptr) main->Show();
}

void TApplication::DispatchOne(MSG& message) {
  // Keys go through the dialog manager of their form first: Tab, Enter
  // (default button) and Esc (cancel button) as in a dialog box.
  if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (root != nullptr && TForm::FromHandle(root) != nullptr && IsDialogMessageA(root, &message)) {
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

void TApplication::HandleMessage() {
  MSG message;
  BOOL result = GetMessageA(&message, nullptr, 0, 0);
  if (result == 0) {
    terminated_ = true;
    return;
  }
  if (result > 0) CallGuarded([&] { DispatchOne(message); });
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminated_ = true;
      return;
    }
    CallGuarded([&] { DispatchOne(message); });
  }
}

void TApplication::ShowException(const std::exception& error) {
  ShowException(std::string(error.what()));
}

void TApplication::ShowException(const std::string& message) {
  MessageBoxA(nullptr, message.c_str(), GetTitle().c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void TApplication::AddShutdownHook(std::function<bool()> can_terminate) {
  shutdown_hooks_.push_back(std::move(can_terminate));
}

bool TApplication::Terminate() {
  for (auto& hook : shutdown_hooks_) {
    if (!hook()) return false;
  }
  PostQuitMessage(0);
  return true;
}

bool TApplication::Terminated() const { return terminated_; }

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    OwnedForm owned = std::move(forms_.back());
    forms_.pop_back();
    // Whatever runs while the window goes (COM calls included) finds no window.
    if (owned.clear_reference) owned.clear_reference();
    delete owned.form;
  }
}
