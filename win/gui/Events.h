// The small vocabulary shared by forms, controls and timers: the event
// signatures handlers are written against, the raw window message a form can
// dispatch itself, and the enumerations that describe a window's state.
#pragma once

#include <windows.h>

#include <functional>

// Base of everything that raises events; a handler receives the raiser as
// Sender, so one handler can serve several controls.
class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A window message as a form's Dispatch sees it; Result is what the window
// procedure returns.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys and buttons held when a mouse event happened (a bit set).
using TShiftState = unsigned;
enum : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// What happens to a form after its close handler ran: caHide hides it,
// caMinimize minimises it, caNone keeps it as it is. The main form ends the
// application instead of hiding.
enum TCloseAction { caNone, caHide, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };

// Modal results; a button with a modal result ends its form's modal showing.
enum : int { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL };
