#pragma once
// Actions: one command with its caption, shortcut and state, shared by the
// controls and menu items linked to it (they show what the action says and
// run it when clicked), gathered in action lists that a form's shortcut
// dispatch asks in list order.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/forms/Component.h"
#include "platform/vcl/menus/ShortCuts.h"

namespace vcl {

class TActionList;

class TBasicAction : public TComponent {
public:
  explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
  ~TBasicAction() override;

  TNotifyEvent OnExecute, OnUpdate;

  // The list's OnExecute first (it may mark it handled), then OnExecute.
  // True when someone ran it.
  virtual bool Execute();
  // The list's OnUpdate first, then OnUpdate; true when someone updated it.
  virtual bool Update();

  // Clients (controls, menu items) hear of every change and of the action's end.
  struct TLink {
    std::function<void()> changed, gone;
  };
  void Link(const void* client, TLink link);
  void Unlink(const void* client);
  // A client's SetAction: unlinks from the action in slot, links to action and
  // stores it there (cleared when the action goes); changed runs at once.
  static void Relink(TBasicAction*& slot, TBasicAction* action, const void* client, std::function<void()> changed);

protected:
  void Changed();
  TActionList* list_ = nullptr;

private:
  friend class TActionList;
  std::map<const void*, TLink> links_;
};

class TAction : public TBasicAction {
public:
  explicit TAction(TComponent* owner);
  ~TAction() override;

  std::string Caption, Category, Hint;
  TShortCut ShortCut = scNone;
  bool Checked = false, Enabled = true, Visible = true, AutoCheck = false;
  int GroupIndex = 0, HelpContext = 0, ImageIndex = -1;

  TActionList* ActionList() const { return list_; }
  void SetActionList(TActionList* list);
  int Index() const;

  void SetCaption(std::string caption);
  void SetHint(std::string hint);
  void SetEnabled(bool on);
  void SetVisible(bool on);
  // In a group (GroupIndex > 0) checking one unchecks the others of its list.
  void SetChecked(bool on);
  void SetShortCut(TShortCut shortCut);
  // Refused (logged, the old shortcut kept) when the text is no shortcut.
  bool SetShortCutText(std::string_view text);

  // Updates first; a disabled action does not run. AutoCheck flips Checked.
  bool Execute() override;

protected:
  void StringPropertyChanged(std::string_view name) override { Changed(); }
};

enum class TActionListState { asNormal, asSuspended };
using TActionEvent = std::function<void(TBasicAction& action, bool& handled)>;

class TActionList : public TComponent {
public:
  explicit TActionList(TComponent* owner) : TComponent(owner) {}
  ~TActionList() override;

  TActionListState State = TActionListState::asNormal;
  TActionEvent OnExecute, OnUpdate;

  int ActionCount() const { return int(actions_.size()); }
  TAction* Actions(int index) const { return actions_.at(size_t(index)); }
  // Makes an action owned by the list's owner and placed in this list.
  TAction* Add(const std::string& name = {});

  // Runs the first action in list order with this shortcut that is enabled
  // after its update; nothing while suspended.
  bool IsShortCut(TShortCut shortCut);
  // Updates every action (what an idle loop does between messages).
  void UpdateActions();

private:
  friend class TAction;
  friend class TBasicAction;
  std::vector<TAction*> actions_;  // in list order; owned by their owner
};

}  // namespace vcl
