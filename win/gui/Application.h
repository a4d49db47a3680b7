// The application object: title, the hidden owner window of all forms, the
// message loop, the standard error box and termination with shutdown hooks.
// One per process (`Application`), GUI thread only.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

class TForm;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Creates the hidden top-level owner window that carries the title.
  void Initialize();

  // Caption of the standard error box and of the owner window. Until set it is
  // derived from the program file's name (without extension).
  std::string GetTitle() const;
  void SetTitle(const std::string& title);
  void HideOwnerWindow();
  HWND OwnerWindow() const;

  // Constructs a form (hidden); the first form created becomes MainForm.
  // DestroyForms clears ref before the form goes, so a global reference never
  // points at a destroyed window; ref must outlive the form.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T();
    Adopt(ref, [&ref] { ref = nullptr; });
  }
  TForm* MainForm() const;

  // Shows the main form and dispatches messages until Terminate() succeeds
  // or WM_QUIT arrives. The start-up show command is honoured for two values:
  // SW_SHOWMAXIMIZED maximises the main form, SW_SHOWMINNOACTIVE minimises the
  // application instead of showing it (Minimize). Errors raised by handlers
  // inside the loop are shown with ShowException and the loop goes on.
  void Run();
  // The same with a given show command in place of the process's.
  void Run(int show_command);

  // Shows the application as a minimised owner window, the main form hidden.
  // Restoring that window (its system menu, the taskbar) hides it again and
  // shows the main form.
  void Minimize();
  bool Minimized() const { return minimized_; }
  // Undoes Minimize: the owner window hidden again, the main form shown.
  void Restore();

  // Dispatches every pending message once, then returns.
  void ProcessMessages();

  // Waits for one message and dispatches it (nested loops such as a modal
  // form use it). A WM_QUIT ends the application's loops: Terminated().
  void HandleMessage();

  // The standard error box: the message text, the title as caption, a stop
  // icon, an OK button; modal (its loop keeps dispatching messages).
  void ShowException(const std::exception& error);
  void ShowException(const std::string& message);

  // A shutdown hook returns false to veto termination.
  void AddShutdownHook(std::function<bool()> can_terminate);

  // Asks the application to end: runs the hooks; when none vetoes, closes the
  // main form's loop. Returns whether termination goes ahead.
  bool Terminate();
  bool Terminated() const;
  // Lets a new loop run after the previous one ended (tests run several).
  void ClearTermination() { terminated_ = false; }

  // Full path of the program file in UTF-8 (ProgramFilePath: never cut short).
  std::string ExeName() const;

  // Destroys the forms in reverse order of creation, clearing each one's
  // reference first.
  void DestroyForms();

 private:
  struct OwnedForm {
    TForm* form;
    std::function<void()> clear_reference;
  };
  void Adopt(TForm* form, std::function<void()> clear_reference);
  void DispatchOne(MSG& message);
  static LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND owner_ = nullptr;
  std::string title_;
  std::vector<OwnedForm> forms_;
  bool minimized_ = false;
  std::vector<std::function<bool()>> shutdown_hooks_;
  bool terminated_ = false;
};

extern TApplication* Application;

// Runs a handler where no exception may pass (window procedure, timer, thread
// of the GUI): an error is shown in the standard error box and we go on.
template <class Handler>
void CallGuarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(std::string("Unknown error."));
  }
}
