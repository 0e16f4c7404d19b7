#pragma once
// Menus: a tree of items (caption, state, shortcut, an action they follow)
// and pop-up menus that show the tree in menu windows at a screen point.
// Items are components owned by the form like any other; the tree only
// points at them. A caption of "-" makes a separator.
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/forms/Controls.h"
#include "platform/vcl/menus/ShortCuts.h"

namespace vcl {

class TBasicAction;
class TMenuWindow;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  std::string Caption;
  std::string Hint;
  bool Checked = false, Enabled = true, Visible = true;
  // Radio items of one GroupIndex under one parent uncheck each other.
  bool RadioItem = false, AutoCheck = false;
  int GroupIndex = 0, HelpContext = 0;
  TShortCut ShortCut = scNone;
  TNotifyEvent OnClick;

  bool IsLine() const { return Caption == "-"; }
  // The access key of the caption, upper case; 0 when none.
  char32_t AccessKey() const;

  void SetChecked(bool on);
  void SetCaption(std::string caption) { Caption = std::move(caption); }
  // Refused (logged, the old shortcut kept) when the text is no shortcut.
  bool SetShortCutText(std::string_view text) { return AssignShortCutText(ShortCut, text); }

  // Takes caption, hint, state and shortcut from the action and runs it when clicked.
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);

  // Children, in menu order (not owned: their owner frees them).
  int Count() const { return int(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(size_t(index)); }
  TMenuItem* Parent() const { return parent_; }
  int IndexOf(const TMenuItem* item) const;
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the child out of the menu (it is not freed).
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every child.
  void Clear();
  // Makes a child owned by the menu's form (or the menu when it has none).
  TMenuItem* AddNew(const std::string& caption, TNotifyEvent onClick = {});

  // What a click does: AutoCheck, then the action or OnClick. Nothing when disabled.
  virtual void Click();
  // Clicks the first visible, enabled item of the tree below with this shortcut.
  bool IsShortCut(TShortCut shortCut);

private:
  void ActionChanged();
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  TBasicAction* action_ = nullptr;
};

// The menu windows of a pop-up menu are its own borderless top-level forms;
// Popup returns at once and the menu stays open until an item is chosen, Escape
// closes it, or a click lands elsewhere.
class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  TMenuItem* Items() const { return items_; }
  bool AutoPopup = true;
  // The control the menu was opened over (right click), or null.
  TControl* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
  // Font of the menu windows.
  gdi::TFont Font{};

  // Opens the menu with its top-left corner at a screen point (kept inside the monitor).
  void Popup(int x, int y);
  void CloseMenu();
  bool IsOpen() const { return !windows_.empty(); }
  // The open menu windows, the root first.
  const std::vector<TMenuWindow*>& Windows() const { return windows_; }
  bool IsShortCut(TShortCut shortCut) { return items_->IsShortCut(shortCut); }

private:
  friend class TMenuWindow;
  void OpenSub(TMenuWindow& from, int row);
  void CloseFrom(size_t level);
  void Place(TMenuWindow& w, int x, int y, int flipX);
  void FreeClosed();
  TMenuItem* items_;  // owned as a component
  std::vector<TMenuWindow*> windows_, closed_;
};

// The shortcut dispatch of a form, before its own key handling: the pop-up
// menus of the focused control and its parents, then the form's action lists
// in creation order. True when the key was taken.
bool DispatchShortCut(TCustomForm& form, TWinControl* focus, win::WORD key, TShiftState shift);

}  // namespace vcl
