// TForm: one top-level window built from a TFormLayout, registered under the
// layout's class name (other programs find our windows by it). A static window
// procedure keeps `this` and forwards every message to Dispatch, which derived
// forms may override for messages of their own; no exception leaves the window
// procedure: it is shown in the application's standard error box.
//
// Events (std::function, set by the derived form): OnShow before the window
// becomes visible, on every showing (the form itself decides what happens only
// the first time); OnCloseQuery on every close request; OnClose once a close is
// allowed; OnResize on every size change, minimising included.
//
// A form is owned by the application (CreateForm/DestroyForms) or by whoever
// constructed it; it owns its controls, menu and timers. GUI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "win/gui/Controls.h"
#include "win/gui/Events.h"
#include "win/gui/Layout.h"
#include "win/gui/Menu.h"
#include "win/gui/Timer.h"

class TForm : public TObject {
 public:
  explicit TForm(const TFormLayout& layout);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& ClassName() const { return layout_.ClassName; }

  // Show makes the form visible (running OnShow first when it was hidden) and
  // brings it to the front; Hide hides it. Errors of OnShow propagate.
  void Show();
  void Hide();
  bool Visible() const;
  void SetVisible(bool visible);

  // Asks OnCloseQuery; when allowed runs OnClose, then hides the form (or, for
  // the application's main form, asks the application to terminate).
  void Close();
  bool CloseQuery();

  // Shows the form with every other window of the thread disabled and runs a
  // nested message loop until ModalResult is set (a button with a modal
  // result, the close box) or the application ends. Returns ModalResult.
  int ShowModal();
  int ModalResult = mrNone;

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  // While hidden the state is remembered and applied when the form is shown.
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState state);
  void BringToFront();

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnResize;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

  // The control, menu item or timer of the layout with this name; throws
  // Exception when there is none of that kind.
  template <class T>
  T* Find(const std::string& name) const {
    for (auto& control : controls_) {
      if (control->Name() == name) {
        if (T* typed = dynamic_cast<T*>(control.get())) return typed;
      }
    }
    throw Exception("(TForm::Find) " + layout_.ClassName + " has no control " + name);
  }
  TMenuItem* FindMenuItem(const std::string& name) const;
  TTimer* FindTimer(const std::string& name) const;

  // Handles one message; the default covers closing, sizing, commands from
  // controls and menus, colours and dialog-style keyboard defaults.
  virtual void Dispatch(TMessage& message);

  // The form whose top-level window this is, or nullptr.
  static TForm* FromHandle(HWND window);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void RegisterWindowClass();
  void CreateWindowFromLayout();
  void CreateControls();
  void AlignControls();
  void KeepOnScreen();
  bool HandleCommand(WPARAM wparam, LPARAM lparam);
  void HandleActivate(WPARAM wparam);
  TButton* FindButton(bool want_default) const;

  TFormLayout layout_;
  HWND handle_ = nullptr;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::unique_ptr<TTimer>> timers_;
  std::unique_ptr<TMainMenu> menu_;
  TWindowState window_state_ = wsNormal;
  HWND last_focus_ = nullptr;
  bool modal_ = false;
  bool placed_ = false;
};
