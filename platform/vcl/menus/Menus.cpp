/*
 * Keeps the tree of menu items, the stack of open menu windows and the lookup that turns a key
 * press into a click. Parents and children hold plain pointers to one another, so adding, removing
 * and destroying an item update both sides. Popup refreshes the actions and opens the root window,
 * OpenSub adds one window for a deeper level, and CloseFrom takes windows off from the deepest up.
 * Closed windows wait in closed_ until the next Popup or the menu's destruction.
 */
#include "platform/vcl/menus/Menus.h"

#include <algorithm>

#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/menus/MenuWindow.h"

namespace vcl {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
  PublishString("Caption", Caption);
  PublishString("Hint", Hint);
}

TMenuItem::~TMenuItem() {
  SetAction(nullptr);
  if (parent_) parent_->Remove(this);
  for (TMenuItem* child : items_) child->parent_ = nullptr;
}

// Walks the bytes and skips a doubled '&', which stands for a literal one: "A && &b" passes the
// pair and yields 'B' (98 - 32 = 66). A lone '&' at the end gives 0, and characters outside a to z
// are returned as they are.
char32_t TMenuItem::AccessKey() const {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const std::u32string cp = gdi::DecodeUtf8(std::string_view(Caption).substr(i + 1, 4));
    if (cp.empty()) return 0;
    return cp[0] >= 'a' && cp[0] <= 'z' ? cp[0] - 32 : cp[0];
  }
  return 0;
}

void TMenuItem::SetChecked(bool on) {
  Checked = on;
  if (!on || !RadioItem || !parent_) return;
  for (TMenuItem* sibling : parent_->items_)
    if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex) sibling->Checked = false;
}

void TMenuItem::SetAction(TBasicAction* action) {
  TBasicAction::Relink(action_, action, this, [this] { ActionChanged(); });
}

void TMenuItem::ActionChanged() {
  auto* a = dynamic_cast<TAction*>(action_);
  if (!a) return;
  Caption = a->Caption;
  Hint = a->Hint;
  Enabled = a->Enabled;
  Visible = a->Visible;
  ShortCut = a->ShortCut;
  HelpContext = a->HelpContext;
  AutoCheck = a->AutoCheck;
  // Goes through SetChecked rather than the field so that a radio item also unchecks its siblings.
  SetChecked(a->Checked);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  for (TMenuItem* p = this; p; p = p->parent_)
    if (p == item) return;  // would make a loop
  // Taken out before the index is clamped: moving an item to index 3 in its own three-item menu
  // leaves two, so it goes in at 2, the end.
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_[size_t(index)]->parent_ = nullptr;
  items_.erase(items_.begin() + index);
}

void TMenuItem::Remove(TMenuItem* item) { Delete(IndexOf(item)); }

void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();  // each takes itself out of the list
}

TMenuItem* TMenuItem::AddNew(const std::string& caption, TNotifyEvent onClick) {
  // Owned by the form the menu belongs to, as designed items are, so that
  // whatever walks the form's components (translation) finds it.
  TComponent* owner = Owner() ? Owner() : this;
  while ((dynamic_cast<TMenuItem*>(owner) || dynamic_cast<TPopupMenu*>(owner)) && owner->Owner()) owner = owner->Owner();
  auto* item = new TMenuItem(owner);  // owned: freed by the owner
  item->Caption = caption;
  item->OnClick = std::move(onClick);
  Add(item);
  return item;
}

void TMenuItem::Click() {
  if (!Enabled) return;
  // Without an action the item keeps its own check state, changed before OnClick runs so that the
  // handler sees the new value.
  if (AutoCheck && !action_) SetChecked(RadioItem ? true : !Checked);
  if (action_) {
    action_->Execute();  // an AutoCheck action flips its own Checked, which comes back here
    return;
  }
  if (OnClick) OnClick();
}

bool TMenuItem::IsShortCut(TShortCut shortCut) {
  if (shortCut == scNone) return false;
  // Works on a copy, since Update may run a handler that adds or removes items.
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) {
    if (item->action_) {
      // The action's own state, shortcut too, may have changed since the item copied it.
      item->action_->Update();
      item->ActionChanged();
    }
    // A hidden or disabled parent shuts off its whole sub-tree; a visible one with children is
    // searched but not clicked itself.
    if (!item->Visible || !item->Enabled) continue;
    if (item->ShortCut == shortCut && item->Count() == 0) {
      item->Click();
      return true;
    }
    if (item->IsShortCut(shortCut)) return true;
  }
  return false;
}

// ---- pop-up menus ----

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {}

TPopupMenu::~TPopupMenu() {
  CloseMenu();
  for (TMenuWindow* w : closed_) delete w;
}

void TPopupMenu::FreeClosed() {
  for (TMenuWindow* w : closed_) delete w;
  closed_.clear();
}

void TPopupMenu::Popup(int x, int y) {
  CloseMenu();
  FreeClosed();
  Screen().CloseMenus();  // one menu open at a time
  // Runs before the actions are updated and the window is built, so the handler can still change
  // the items.
  if (OnPopup) OnPopup();
  std::function<void(TMenuItem&)> update = [&](TMenuItem& item) {
    for (int i = 0; i < item.Count(); ++i) {
      if (TBasicAction* a = item.Items(i)->Action()) a->Update();
      update(*item.Items(i));
    }
  };
  update(*items_);
  auto* w = new TMenuWindow(*this, *items_, 0);
  windows_.push_back(w);
  Place(*w, x, y, x);
  Screen().MenuOpened(w, [this] { CloseMenu(); });
  w->Show();
}

// Too far right, the menu is flipped to end at flipX; too low, it slides up. With a work area
// ending at 1920, a 100 wide menu at x = flipX = 1915 moves to 1815.
void TPopupMenu::Place(TMenuWindow& w, int x, int y, int flipX) {
  // The monitor holding the point (or the nearest one) keeps the whole menu.
  const gdi::TRect area = Screen().MonitorFromPoint(x, y).WorkArea;
  if (x + w.Width > area.Right) x = std::max(area.Left, flipX - w.Width);
  if (y + w.Height > area.Bottom) y = std::max(area.Top, area.Bottom - w.Height);
  w.Left = std::max(x, area.Left);
  w.Top = std::max(y, area.Top);
}

void TPopupMenu::OpenSub(TMenuWindow& from, int row) {
  const size_t level = from.Level() + 1;
  // The sub-menu of this row is already open: rebuilding it would lose its selection and deeper
  // levels.
  if (windows_.size() > level && &windows_[level]->Item() == from.Rows()[size_t(row)]) return;
  CloseFrom(level);
  auto* w = new TMenuWindow(*this, *from.Rows()[size_t(row)], level);
  windows_.push_back(w);
  const gdi::TRect r = from.RowRect(row);
  Place(*w, from.Left + from.Width - 3, from.Top + r.Top - 2, from.Left + 3);
  Screen().MenuOpened(w, [this] { CloseMenu(); });
  w->Show();
}

void TPopupMenu::CloseFrom(size_t level) {
  while (windows_.size() > level) {
    TMenuWindow* w = windows_.back();
    // Off the stack before the calls below, so that a nested close sees it gone.
    windows_.pop_back();
    Screen().MenuClosed(w);
    w->Hide();
    closed_.push_back(w);  // freed later: its own handler may be running
  }
}

void TPopupMenu::CloseMenu() { CloseFrom(0); }

void UpdateActions(TCustomForm& form) {
  for (int i = 0; i < form.ComponentCount(); ++i)
    if (auto* list = dynamic_cast<TActionList*>(form.Components(i))) list->UpdateActions();
}

// ---- shortcut dispatch ----

bool DispatchShortCut(TCustomForm& form, TWinControl* focus, win::WORD key, TShiftState shift) {
  if (key == win::VK_SHIFT || key == win::VK_CONTROL || key == win::VK_MENU) return false;
  const TShortCut sc = ShortCut(key, shift);
  if (sc == scNone) return false;
  // The walk goes from the focus outwards, so the nearest menu with a match wins, and a menu is
  // searched whether open or not.
  for (TControl* c = focus ? static_cast<TControl*>(focus) : &form; c; c = c->Parent())
    if (c->PopupMenu && c->PopupMenu->IsShortCut(sc)) return true;
  for (int i = 0; i < form.ComponentCount(); ++i)
    if (auto* list = dynamic_cast<TActionList*>(form.Components(i)); list && list->IsShortCut(sc)) return true;
  return false;
}

}  // namespace vcl
