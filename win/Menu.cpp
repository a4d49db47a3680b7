#include "win/Menu.h"

#include <map>

#include "core/Exception.h"

TMenuItem::TMenuItem(const TMenuItemLayout& layout, HMENU menu, UINT position, bool on_bar)
    : layout_(layout), menu_(menu), position_(position), on_bar_(on_bar) {}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  EnableMenuItem(menu_, position_, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  if (on_bar_ && window_ != nullptr) DrawMenuBar(window_);
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu(const std::vector<TMenuItemLayout>& items) : bar_(CreateMenu()) {
  std::map<std::string, std::pair<HMENU, UINT>> dropdowns;  // bar item -> its menu, item count
  UINT bar_count = 0;
  for (const TMenuItemLayout& item : items) {
    if (item.Parent.empty()) {
      HMENU dropdown = CreatePopupMenu();
      AppendMenuA(bar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(dropdown),
                  item.Caption.c_str());
      dropdowns[item.Name] = {dropdown, 0};
      items_.emplace_back(new TMenuItem(item, bar_, bar_count++, true));
      continue;
    }
    auto parent = dropdowns.find(item.Parent);
    if (parent == dropdowns.end()) {
      throw Exception("(TMainMenu) menu item " + item.Name + " names unknown parent " +
                      item.Parent);
    }
    AppendMenuA(parent->second.first, MF_STRING, item.Command, item.Caption.c_str());
    items_.emplace_back(new TMenuItem(item, parent->second.first, parent->second.second++, false));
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
    if (!item->on_bar_ && item->Command() == command) return item.get();
  }
  return nullptr;
}
