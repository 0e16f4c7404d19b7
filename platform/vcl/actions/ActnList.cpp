/*
 * Runs one command on behalf of many clients. A client links through Relink, hears of changes
 * through Changed and of the action's end from the destructor. Execute and Update ask the list's
 * handler first, then the action's own. Setters return early on an equal value, so an OnUpdate
 * handler can set the same state on every pass without notifying the clients again.
 */
#include "platform/vcl/actions/ActnList.h"

#include <algorithm>

namespace vcl {

TBasicAction::~TBasicAction() {
  // The map is emptied before the callbacks run, so a client that unlinks itself from gone cannot
  // disturb the loop.
  auto links = std::move(links_);
  links_.clear();
  for (auto& [client, link] : links)
    if (link.gone) link.gone();
}

bool TBasicAction::Execute() {
  if (list_ && list_->OnExecute) {
    bool handled = false;
    list_->OnExecute(*this, handled);
    if (handled) return true;
  }
  if (!OnExecute) return false;
  OnExecute();
  return true;
}

bool TBasicAction::Update() {
  if (list_ && list_->OnUpdate) {
    bool handled = false;
    list_->OnUpdate(*this, handled);
    if (handled) return true;
  }
  if (!OnUpdate) return false;
  OnUpdate();
  return true;
}

void TBasicAction::Link(const void* client, TLink link) { links_[client] = std::move(link); }
void TBasicAction::Unlink(const void* client) { links_.erase(client); }

void TBasicAction::Relink(TBasicAction*& slot, TBasicAction* action, const void* client,
                          std::function<void()> changed) {
  if (action == slot) return;
  if (slot) slot->Unlink(client);
  slot = action;
  if (!slot) return;
  // The link keeps the address of the client's slot, so the slot must stay in place and the client
  // must unlink before it dies.
  TBasicAction** where = &slot;
  slot->Link(client, {changed, [where] { *where = nullptr; }});
  changed();
}

void TBasicAction::Changed() {
  // A client may unlink itself while hearing of it.
  auto links = links_;
  // Walks a copy; the count check skips clients unlinked by an earlier callback.
  for (auto& [client, link] : links)
    if (links_.count(client) && link.changed) link.changed();
}

TAction::TAction(TComponent* owner) : TBasicAction(owner) {
  PublishString("Caption", Caption);
  PublishString("Category", Category);
  PublishString("Hint", Hint);
}

TAction::~TAction() { SetActionList(nullptr); }

void TAction::SetActionList(TActionList* list) {
  if (list == list_) return;
  if (list_) std::erase(list_->actions_, this);
  list_ = list;
  if (list_) list_->actions_.push_back(this);
}

int TAction::Index() const {
  if (!list_) return -1;
  auto it = std::find(list_->actions_.begin(), list_->actions_.end(), this);
  return int(it - list_->actions_.begin());
}

void TAction::SetCaption(std::string caption) {
  if (caption == Caption) return;
  Caption = std::move(caption);
  Changed();
}

void TAction::SetHint(std::string hint) {
  if (hint == Hint) return;
  Hint = std::move(hint);
  Changed();
}

void TAction::SetEnabled(bool on) {
  if (on == Enabled) return;
  Enabled = on;
  Changed();
}

void TAction::SetVisible(bool on) {
  if (on == Visible) return;
  Visible = on;
  Changed();
}

void TAction::SetChecked(bool on) {
  if (on == Checked) return;
  Checked = on;
  // Sibling flags are cleared directly, with a Changed for each, before this action announces
  // itself, so clients hearing those calls already see this one checked.
  if (on && GroupIndex > 0 && list_)
    for (TAction* other : list_->actions_)
      if (other != this && other->GroupIndex == GroupIndex && other->Checked) {
        other->Checked = false;
        other->Changed();
      }
  Changed();
}

void TAction::SetShortCut(TShortCut shortCut) {
  if (shortCut == ShortCut) return;
  ShortCut = shortCut;
  Changed();
}

bool TAction::SetShortCutText(std::string_view text) {
  TShortCut s = ShortCut;
  if (!AssignShortCutText(s, text)) return false;
  SetShortCut(s);
  return true;
}

bool TAction::Execute() {
  Update();
  if (!Enabled) return false;
  // In a group a second run leaves the action checked. The state changes before the handler runs,
  // and even when there is no handler.
  if (AutoCheck) SetChecked(GroupIndex > 0 ? true : !Checked);
  return TBasicAction::Execute();
}

TActionList::~TActionList() {
  // Actions may outlive the list; with the back pointer cleared, their destructors do not reach
  // into it.
  for (TAction* a : std::vector<TAction*>(actions_)) a->list_ = nullptr;
}

TAction* TActionList::Add(const std::string& name) {
  auto* a = new TAction(Owner() ? Owner() : this);  // owned: freed by its owner
  a->SetName(name);
  a->SetActionList(this);
  return a;
}

bool TActionList::IsShortCut(TShortCut shortCut) {
  if (State == TActionListState::asSuspended || shortCut == scNone) return false;
  for (TAction* a : std::vector<TAction*>(actions_)) {
    if (a->ShortCut != shortCut) continue;
    a->Update();
    if (a->Enabled) {
      // Execute updates again, so a shortcut updates the action twice. The shortcut counts as
      // taken even if no handler ran.
      a->Execute();
      return true;
    }
  }
  return false;
}

void TActionList::UpdateActions() {
  if (State == TActionListState::asSuspended) return;
  for (TAction* a : std::vector<TAction*>(actions_)) a->Update();
}

}  // namespace vcl
