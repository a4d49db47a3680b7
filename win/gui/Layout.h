// Window layouts as data: what a form resource holds (window class name,
// caption, geometry, border, font, controls, menu and timers). The forms/
// folder describes each window with these; TForm builds the window from one.
// Positions are pixels, relative to the parent's client area.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class TControlKind { Panel, Label, Edit, Button, Memo, ListBox, Image, Bevel };
enum class TAlign { None, Top, Client };
enum class TBorderStyle { Sizeable, Single, Dialog };
enum class TPosition { Designed, ScreenCenter };
enum class TBevelCut { None, Lowered, Raised };

// No colour of its own: the control draws with the system's colours.
constexpr COLORREF kDefaultColor = CLR_INVALID;

struct TControlLayout {
  TControlKind Kind = TControlKind::Label;
  std::string Name;
  std::string Parent;                            // empty: the form itself
  int Left = 0, Top = 0, Width = 0, Height = 0;  // a label of width 0 sizes itself
  std::string Caption;
  int TabOrder = -1;  // -1: not in the Tab cycle (labels, bevels, images)
  bool Enabled = true;
  bool IsDefault = false;  // Enter presses it
  bool IsCancel = false;   // Esc presses it while it is enabled
  int ModalResult = 0;
  bool WordWrap = false;
  COLORREF TextColor = kDefaultColor;
  TAlign Align = TAlign::None;
  std::string FontName;  // empty: the form's font
  int FontHeight = 0;
  bool ScrollBars = false;
  int ItemHeight = 0;
  TBevelCut BevelOuter = TBevelCut::Raised;
  TBevelCut BevelInner = TBevelCut::None;
  std::string Bitmap;  // resource name of an image's bitmap
  bool Stretch = false;

  TControlLayout& Text(const std::string& text) {
    Caption = text;
    return *this;
  }
  TControlLayout& Tab(int order) {
    TabOrder = order;
    return *this;
  }
  TControlLayout& Disabled() {
    Enabled = false;
    return *this;
  }
  TControlLayout& Default() {
    IsDefault = true;
    return *this;
  }
  TControlLayout& Cancel() {
    IsCancel = true;
    return *this;
  }
  TControlLayout& Result(int modal_result) {
    ModalResult = modal_result;
    return *this;
  }
  TControlLayout& Wrap() {
    WordWrap = true;
    return *this;
  }
  TControlLayout& Color(COLORREF color) {
    TextColor = color;
    return *this;
  }
  TControlLayout& Aligned(TAlign align) {
    Align = align;
    return *this;
  }
  TControlLayout& Font(const std::string& name, int height) {
    FontName = name;
    FontHeight = height;
    return *this;
  }
  TControlLayout& Scroll() {
    ScrollBars = true;
    return *this;
  }
  TControlLayout& Items(int height) {
    ItemHeight = height;
    return *this;
  }
  TControlLayout& Bevels(TBevelCut outer, TBevelCut inner) {
    BevelOuter = outer;
    BevelInner = inner;
    return *this;
  }
  TControlLayout& Picture(const std::string& resource, bool stretch) {
    Bitmap = resource;
    Stretch = stretch;
    return *this;
  }
};

inline TControlLayout Control(TControlKind kind, const std::string& name, const std::string& parent,
                              int left, int top, int width, int height) {
  TControlLayout c;
  c.Kind = kind;
  c.Name = name;
  c.Parent = parent;
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  return c;
}

// A menu bar item (Parent empty) or an item of a bar item's drop-down.
// Command is the WM_COMMAND identifier, fixed so other programs can rely on it.
struct TMenuItemLayout {
  std::string Name;
  std::string Caption;
  std::string Parent;
  WORD Command = 0;
};

struct TTimerLayout {
  std::string Name;
  UINT Interval = 1000;
  bool Enabled = true;
};

struct TFormLayout {
  std::string ClassName;  // the registered window class, e.g. "TfrmConfig"
  std::string Caption;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool ClientSize = false;  // Width and Height give the client area, not the frame
  TBorderStyle Border = TBorderStyle::Sizeable;
  bool MinimizeBox = true;
  bool MaximizeBox = true;
  TPosition Position = TPosition::Designed;
  std::string FontName = "MS Sans Serif";
  int FontHeight = -11;
  std::string Icon;                      // resource name of the window's icon; empty: the system's
  std::vector<TControlLayout> Controls;  // parents before their children
  std::vector<TMenuItemLayout> Menu;     // bar items before their drop-down items
  std::vector<TTimerLayout> Timers;
};
