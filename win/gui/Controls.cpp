#include "win/gui/Controls.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/Exception.h"
#include "win/gui/Application.h"
#include "win/gui/Form.h"

namespace {

const char kControlProperty[] = "GatewayControl";

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(length + 1, '\0');
  int copied = GetWindowTextA(window, &text[0], length + 1);
  text.resize(copied > 0 ? copied : 0);
  return text;
}

}  // namespace

TControl::TControl(const TControlLayout& layout, TForm* owner) : layout_(layout), owner_(owner) {}

TControl::~TControl() {
  if (handle_ != nullptr) {
    RemovePropA(handle_, kControlProperty);
    DestroyWindow(handle_);
  }
}

void TControl::CreateHandle(const char* window_class, DWORD style, DWORD ex_style, HWND parent,
                            int id, HFONT font) {
  if (!layout_.Enabled) style |= WS_DISABLED;
  handle_ = CreateWindowExA(ex_style, window_class, layout_.Caption.c_str(),
                            style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, layout_.Left,
                            layout_.Top, layout_.Width, layout_.Height, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleA(nullptr), nullptr);
  if (handle_ == nullptr) {
    throw Exception("(TControl::CreateHandle) CreateWindowEx failed for " + layout_.Name +
                    ", error " + std::to_string(GetLastError()));
  }
  SetPropA(handle_, kControlProperty, this);
  if (!layout_.FontName.empty()) font = SharedFont(layout_.FontName, layout_.FontHeight);
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

bool TControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }
void TControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }
bool TControl::Visible() const { return (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }
void TControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE); }
std::string TControl::Text() const { return WindowText(handle_); }
void TControl::SetText(const std::string& text) { SetWindowTextA(handle_, text.c_str()); }
void TControl::SetFocus() { ::SetFocus(handle_); }

void TControl::SetBounds(int left, int top, int width, int height) {
  MoveWindow(handle_, left, top, width, height, TRUE);
}

TControl* TControl::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<TControl*>(GetPropA(window, kControlProperty));
}

bool ReflectToControl(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      TControl* control = TControl::FromHandle(reinterpret_cast<HWND>(lparam));
      if (control == nullptr) return false;
      control->Command(HIWORD(wparam));
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: {
      TControl* control = TControl::FromHandle(reinterpret_cast<HWND>(lparam));
      HBRUSH brush = nullptr;
      if (control == nullptr || !control->CtlColor(reinterpret_cast<HDC>(wparam), brush)) {
        return false;
      }
      result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
    default:
      return false;
  }
}

HFONT SharedFont(const std::string& name, int height) {
  static std::map<std::pair<std::string, int>, HFONT> fonts;
  auto& font = fonts[{name, height}];
  if (font == nullptr) {
    font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, name.c_str());
  }
  return font;
}

// --- Label -----------------------------------------------------------------

TLabel::TLabel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner), font_(font) {
  // SS_NOTIFY makes the label take mouse clicks instead of passing them through.
  DWORD style = SS_NOTIFY | (layout.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
  CreateHandle("STATIC", style, 0, parent, id, font);
  if (!layout.FontName.empty()) font_ = SharedFont(layout.FontName, layout.FontHeight);
  original_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TLabel::SubclassProc)));
  FitToText();
}

void TLabel::SetText(const std::string& text) {
  TControl::SetText(text);
  FitToText();
}

void TLabel::FitToText() {
  // Like an auto-sized label: a label without a designed size takes its
  // text's; a designed one grows when this system's font draws the text
  // wider than the design assumed, so no text is cut off. Word-wrapping
  // labels keep their designed box.
  const bool designed = layout_.Width != 0 && layout_.Height != 0;
  if (designed && layout_.WordWrap) return;
  HDC dc = GetDC(handle_);
  HGDIOBJ old = SelectObject(dc, font_);
  RECT bounds = {0, 0, 0, 0};
  std::string text = Text();
  DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &bounds, DT_CALCRECT | DT_LEFT);
  SelectObject(dc, old);
  ReleaseDC(handle_, dc);
  int width = text.empty() ? 0 : bounds.right;
  int height = bounds.bottom;
  if (designed) {
    width = std::max(width, layout_.Width);
    height = std::max(height, layout_.Height);
  }
  SetWindowPos(handle_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TLabel::CtlColor(HDC dc, HBRUSH& brush) {
  if (layout_.TextColor == kDefaultColor) return false;
  SetTextColor(dc, layout_.TextColor);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  brush = GetSysColorBrush(COLOR_BTNFACE);
  return true;
}

LRESULT CALLBACK TLabel::SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* label = static_cast<TLabel*>(TControl::FromHandle(window));
  if (label == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  if ((message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) &&
      label->OnMouseDown) {
    TMouseButton button = message == WM_LBUTTONDOWN   ? mbLeft
                          : message == WM_RBUTTONDOWN ? mbRight
                                                      : mbMiddle;
    TShiftState shift = 0;
    if (wparam & MK_SHIFT) shift |= ssShift;
    if (wparam & MK_CONTROL) shift |= ssCtrl;
    if (wparam & MK_LBUTTON) shift |= ssLeft;
    if (wparam & MK_RBUTTON) shift |= ssRight;
    if (wparam & MK_MBUTTON) shift |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    CallGuarded([&] {
      label->OnMouseDown(label, button, shift, static_cast<short>(LOWORD(lparam)),
                         static_cast<short>(HIWORD(lparam)));
    });
  }
  return CallWindowProcA(label->original_proc_, window, message, wparam, lparam);
}

// --- Edit, button, memo, list box, bevel ---------------------------------------

TEdit::TEdit(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  CreateHandle("EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent, id, font);
}

TButton::TButton(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  CreateHandle("BUTTON", WS_TABSTOP | (layout.IsDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0,
               parent, id, font);
}

void TButton::Click() {
  if (layout_.ModalResult != mrNone && owner_ != nullptr) owner_->ModalResult = layout_.ModalResult;
  if (OnClick) OnClick(this);
}

void TButton::Command(WORD code) {
  if (code == BN_CLICKED) Click();
}

TMemo::TMemo(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;
  if (layout.ScrollBars) style |= WS_VSCROLL | WS_HSCROLL;
  CreateHandle("EDIT", style, WS_EX_CLIENTEDGE, parent, id, font);
  // The memos log traffic: lift the edit control's default 32K text limit.
  SendMessageA(handle_, EM_SETLIMITTEXT, 0, 0);
}

void TMemoLines::Add(const std::string& line) {
  HWND memo = memo_->Handle();
  int length = GetWindowTextLengthA(memo);
  std::string text = length > 0 ? "\r\n" + line : line;
  SendMessageA(memo, EM_SETSEL, length, length);
  SendMessageA(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TMemoLines::Clear() { SetWindowTextA(memo_->Handle(), ""); }

int TMemoLines::Count() const {
  if (GetWindowTextLengthA(memo_->Handle()) == 0) return 0;
  return static_cast<int>(SendMessageA(memo_->Handle(), EM_GETLINECOUNT, 0, 0));
}

std::string TMemoLines::Strings(int index) const {
  HWND memo = memo_->Handle();
  LRESULT start = SendMessageA(memo, EM_LINEINDEX, index, 0);
  if (start < 0) return std::string();
  LRESULT length = SendMessageA(memo, EM_LINELENGTH, start, 0);
  std::string line(length + sizeof(WORD) + 1, '\0');
  *reinterpret_cast<WORD*>(&line[0]) = static_cast<WORD>(line.size() - 1);
  LRESULT copied = SendMessageA(memo, EM_GETLINE, index, reinterpret_cast<LPARAM>(&line[0]));
  line.resize(copied);
  return line;
}

std::string TMemoLines::Text() const { return memo_->Text(); }
void TMemoLines::SetText(const std::string& text) { SetWindowTextA(memo_->Handle(), text.c_str()); }

TListBox::TListBox(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  CreateHandle("LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
               WS_EX_CLIENTEDGE, parent, id, font);
  if (layout.ItemHeight > 0) SendMessageA(handle_, LB_SETITEMHEIGHT, 0, layout.ItemHeight);
}

void TListBoxItems::Add(const std::string& item) {
  SendMessageA(list_->Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void TListBoxItems::Insert(int index, const std::string& item) {
  SendMessageA(list_->Handle(), LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(item.c_str()));
}

void TListBoxItems::Delete(int index) {
  SendMessageA(list_->Handle(), LB_DELETESTRING, index, 0);
}

void TListBoxItems::Clear() { SendMessageA(list_->Handle(), LB_RESETCONTENT, 0, 0); }

void TListBoxItems::BeginUpdate() { SendMessageA(list_->Handle(), WM_SETREDRAW, FALSE, 0); }

void TListBoxItems::EndUpdate() {
  SendMessageA(list_->Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_->Handle(), nullptr, TRUE);
}

int TListBoxItems::Count() const {
  return static_cast<int>(SendMessageA(list_->Handle(), LB_GETCOUNT, 0, 0));
}

std::string TListBoxItems::Strings(int index) const {
  LRESULT length = SendMessageA(list_->Handle(), LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return std::string();
  std::string item(length + 1, '\0');
  LRESULT copied =
      SendMessageA(list_->Handle(), LB_GETTEXT, index, reinterpret_cast<LPARAM>(&item[0]));
  item.resize(copied == LB_ERR ? 0 : copied);
  return item;
}

std::unique_ptr<TControl> CreateControl(const TControlLayout& layout, TForm* owner, HWND parent,
                                        int id, HFONT font) {
  switch (layout.Kind) {
    case TControlKind::Panel:
      return std::make_unique<TPanel>(layout, owner, parent, id, font);
    case TControlKind::Label:
      return std::make_unique<TLabel>(layout, owner, parent, id, font);
    case TControlKind::Edit:
      return std::make_unique<TEdit>(layout, owner, parent, id, font);
    case TControlKind::Button:
      return std::make_unique<TButton>(layout, owner, parent, id, font);
    case TControlKind::Memo:
      return std::make_unique<TMemo>(layout, owner, parent, id, font);
    case TControlKind::ListBox:
      return std::make_unique<TListBox>(layout, owner, parent, id, font);
    case TControlKind::Image:
      return std::make_unique<TImage>(layout, owner, parent, id, font);
    case TControlKind::Bevel:
      return std::make_unique<TBevel>(layout, owner, parent, id, font);
  }
  throw Exception("(CreateControl) unknown control kind for " + layout.Name);
}
