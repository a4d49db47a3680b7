// A form's main menu: bar items with drop-down items, built from the layout.
// Items are identified by the fixed command id of their layout, so a click
// arrives at the form as WM_COMMAND with that id. GUI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "win/gui/Events.h"
#include "win/gui/Layout.h"

class TMenuItem : public TObject {
 public:
  const std::string& Name() const { return layout_.Name; }
  const std::string& Caption() const { return layout_.Caption; }
  WORD Command() const { return layout_.Command; }

  // A disabled bar item cannot be opened; a disabled drop-down item is greyed.
  bool Enabled() const { return enabled_; }
  // Whether a click can reach it: it and its bar item are enabled.
  bool Reachable() const { return enabled_ && (bar_item_ == nullptr || bar_item_->enabled_); }
  void SetEnabled(bool enabled);
  void Click();

  TNotifyEvent OnClick;

 private:
  friend class TMainMenu;
  TMenuItem(const TMenuItemLayout& layout, HMENU menu, UINT position, TMenuItem* bar_item);

  TMenuItemLayout layout_;
  HMENU menu_;           // the menu that holds this item
  UINT position_;        // its position there
  TMenuItem* bar_item_;  // whose drop-down holds this item; null for a bar item
  HWND window_ = nullptr;
  bool enabled_ = true;
};

class TMainMenu {
 public:
  // Throws Exception when a drop-down item names an unknown bar item.
  explicit TMainMenu(const std::vector<TMenuItemLayout>& items);
  ~TMainMenu();
  TMainMenu(const TMainMenu&) = delete;
  TMainMenu& operator=(const TMainMenu&) = delete;

  HMENU Handle() const { return bar_; }
  // Gives the menu to its window, which from then on destroys it.
  void AttachTo(HWND window);
  TMenuItem* Find(const std::string& name) const;
  TMenuItem* FindCommand(WORD command) const;

 private:
  HMENU bar_;
  HWND window_ = nullptr;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};
