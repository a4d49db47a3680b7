// The controls our windows use, each a thin owner of one child window built
// from a TControlLayout: panel, label, edit, button, memo, list box, image and
// bevel. A control belongs to its form (which creates and deletes it); all
// calls are made on the GUI thread. Parents hand WM_COMMAND and WM_CTLCOLOR*
// back to the control that sent them (ReflectToControl), so clicks and colours
// are handled by the control's own object.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win/gui/Events.h"
#include "win/gui/Layout.h"

class TForm;

class TControl : public TObject {
 public:
  TControl(const TControlLayout& layout, TForm* owner);
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& Name() const { return layout_.Name; }
  const TControlLayout& Layout() const { return layout_; }
  TForm* Owner() const { return owner_; }

  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);
  // The window text: a label's or button's caption, an edit's content.
  std::string Text() const;
  virtual void SetText(const std::string& text);
  void SetBounds(int left, int top, int width, int height);
  void SetFocus();

  // The control whose window this is, or nullptr.
  static TControl* FromHandle(HWND window);

  // Notifications reflected by the parent: WM_COMMAND's code, and the colours
  // of WM_CTLCOLOR* (return true and set brush to take over the painting).
  virtual void Command(WORD /*code*/) {}
  virtual bool CtlColor(HDC /*dc*/, HBRUSH& /*brush*/) { return false; }

 protected:
  // Creates the child window with the layout's position, font and id.
  void CreateHandle(const char* window_class, DWORD style, DWORD ex_style, HWND parent, int id,
                    HFONT font);

  TControlLayout layout_;
  TForm* owner_;
  HWND handle_ = nullptr;
};

// Hands a notification that a child sent to its parent (WM_COMMAND from a
// control, WM_CTLCOLOR*) to that child's object. Returns false when the
// message is none of these or the child is not one of ours.
bool ReflectToControl(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

// Fonts are shared by name and height and live as long as the process.
HFONT SharedFont(const std::string& name, int height);

// A container with a bevelled edge; its children are tabbed into like the
// form's own (WS_EX_CONTROLPARENT).
class TPanel : public TControl {
 public:
  TPanel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
};

// Static text. Lines break at CR LF; with WordWrap also at word ends.
// A label of width 0 sizes itself to its text.
class TLabel : public TControl {
 public:
  TLabel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
  std::string Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  void SetText(const std::string& text) override;
  bool CtlColor(HDC dc, HBRUSH& brush) override;

  TMouseEvent OnMouseDown;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void FitToText();
  WNDPROC original_proc_ = nullptr;
  HFONT font_;
};

class TEdit : public TControl {
 public:
  TEdit(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
};

class TButton : public TControl {
 public:
  TButton(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
  std::string Caption() const { return Text(); }
  bool IsDefault() const { return layout_.IsDefault; }
  bool IsCancel() const { return layout_.IsCancel; }
  // Sets the form's modal result (when the button has one), then OnClick.
  void Click();
  void Command(WORD code) override;

  TNotifyEvent OnClick;
};

// The lines of a memo: one entry per line of its text (CR LF separated).
class TMemoLines {
 public:
  explicit TMemoLines(const TControl* memo) : memo_(memo) {}
  void Add(const std::string& line);
  void Clear();
  int Count() const;
  std::string Strings(int index) const;
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  const TControl* memo_;
};

class TMemo : public TControl {
 public:
  TMemo(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
  TMemoLines Lines{this};
};

class TListBoxItems {
 public:
  explicit TListBoxItems(const TControl* list) : list_(list) {}
  void Add(const std::string& item);
  void Insert(int index, const std::string& item);
  void Delete(int index);
  void Clear();
  // Between the two the list is not drawn: many lines change, one redraw.
  void BeginUpdate();
  void EndUpdate();
  int Count() const;
  std::string Strings(int index) const;

 private:
  const TControl* list_;
};

class TListBox : public TControl {
 public:
  TListBox(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
  TListBoxItems Items{this};
};

// A bitmap from the program's resources, drawn at its size or stretched.
class TImage : public TControl {
 public:
  TImage(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
  ~TImage() override;
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  HBITMAP bitmap_ = nullptr;
};

// A lowered frame drawn around other controls (painted by us: a system frame
// would leave its inside unpainted in a panel that clips its children).
class TBevel : public TControl {
 public:
  TBevel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font);
};

// Builds the control a layout describes.
std::unique_ptr<TControl> CreateControl(const TControlLayout& layout, TForm* owner, HWND parent,
                                        int id, HFONT font);
