/*
 * Builds a window's menu bar and its one level of drop-downs from layout items, and keeps an
 * object per item in which names and commands are looked up. Until AttachTo runs, the menu belongs
 * to TMainMenu; afterwards the window destroys it.
 */
#include "win/gui/Menu.h"

#include <map>

#include "core/Exception.h"

TMenuItem::TMenuItem(const TMenuItemLayout& layout, HMENU menu, UINT position, TMenuItem* bar_item)
    : layout_(layout), menu_(menu), position_(position), bar_item_(bar_item) {}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  // By position, because a bar item opens a drop-down and has no command id in Windows.
  EnableMenuItem(menu_, position_, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  if (bar_item_ == nullptr && window_ != nullptr) DrawMenuBar(window_);
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu(const std::vector<TMenuItemLayout>& items) : bar_(CreateMenu()) {
  struct Dropdown {
    HMENU menu;
    UINT count;
    TMenuItem* bar_item;
  };
  std::map<std::string, Dropdown> dropdowns;
  UINT bar_count = 0;
  for (const TMenuItemLayout& item : items) {
    if (item.Parent.empty()) {
      HMENU dropdown = CreatePopupMenu();
      AppendMenuA(bar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(dropdown),
                  item.Caption.c_str());
      items_.emplace_back(new TMenuItem(item, bar_, bar_count++, nullptr));
      // items_ holds pointers, so this one stays valid as the vector grows.
      dropdowns[item.Name] = {dropdown, 0, items_.back().get()};
      continue;
    }
    auto parent = dropdowns.find(item.Parent);
    // Only bar items are registered, each when it is reached, so they must precede their drop-down
    // items.
    if (parent == dropdowns.end()) {
      throw Exception("(TMainMenu) menu item " + item.Name + " names unknown parent " +
                      item.Parent);
    }
    Dropdown& dropdown = parent->second;
    AppendMenuA(dropdown.menu, MF_STRING, item.Command, item.Caption.c_str());
    items_.emplace_back(new TMenuItem(item, dropdown.menu, dropdown.count++, dropdown.bar_item));
  }
}

TMainMenu::~TMainMenu() {
  if (window_ == nullptr) DestroyMenu(bar_);
}

void TMainMenu::AttachTo(HWND window) {
  SetMenu(window, bar_);
  window_ = window;
  for (auto& item : items_) item->window_ = window;
}

TMenuItem* TMainMenu::Find(const std::string& name) const {
  for (auto& item : items_) {
    if (item->Name() == name) return item.get();
  }
  return nullptr;
}

TMenuItem* TMainMenu::FindCommand(WORD command) const {
  for (auto& item : items_) {
    // Bar items are skipped: their Command, 0 by default, is not an id Windows sends.
    if (item->bar_item_ != nullptr && item->Command() == command) return item.get();
  }
  return nullptr;
}
