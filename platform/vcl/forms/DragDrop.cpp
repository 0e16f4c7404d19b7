// Dragging one control onto another inside a form.
#include <cstdlib>

#include "platform/vcl/forms/Forms.h"

namespace vcl {

void TControl::BeginDrag(bool immediate, int threshold) {
  if (TCustomForm* form = Form()) form->StartDrag(this, immediate, threshold);
}

bool TControl::Dragging() {
  TCustomForm* form = Form();
  return form && form->DragSource() == this;
}

void TControl::EndDrag(bool drop) {
  if (Dragging()) Form()->FinishDrag(drop);
}

void TCustomForm::StartDrag(TControl* source, bool immediate, int threshold) {
  // One drag at a time: a second request leaves the running one untouched.
  if (drag_.source) return;
  drag_ = {};
  drag_.source = source;
  drag_.start = drag_.at = mouse_;
  drag_.threshold = threshold < 0 ? DragThreshold : threshold;
  if (immediate) {
    drag_.started = true;
    if (source->OnStartDrag) source->OnStartDrag();
    DragMoveTo(mouse_.X, mouse_.Y);
  }
}

bool TCustomForm::DragMoveTo(int x, int y) {
  if (!drag_.source) return false;
  drag_.at = {x, y};
  if (!drag_.started) {
    // Returns true while still waiting, so callers also look at started. With a threshold of 5, a
    // move of (4, 4) waits and (5, 0) starts the drag.
    if (std::abs(x - drag_.start.X) < drag_.threshold && std::abs(y - drag_.start.Y) < drag_.threshold) return true;
    drag_.started = true;
    if (drag_.source->OnStartDrag) drag_.source->OnStartDrag();
    if (!drag_.source) return true;  // the handler ended it
  }
  TControl* under = ControlAt(x, y);
  auto ask = [&](TControl* c, TDragState state) {
    bool accept = false;
    if (c && c->OnDragOver && c->IsEnabled()) {
      // A handler that leaves accept alone takes the drop; a control that is disabled or has no
      // handler refuses it.
      accept = true;
      const TPoint o = c->FormOrigin();
      c->OnDragOver(drag_.source, x - o.X, y - o.Y, state, accept);
    }
    return accept;
  };
  if (under != drag_.over) {
    // The old control hears the leave before the new one hears the enter, and its answer is
    // ignored.
    if (drag_.over) ask(drag_.over, TDragState::dsDragLeave);
    drag_.over = under;
    drag_.accepted = ask(under, TDragState::dsDragEnter);
  } else {
    drag_.accepted = ask(under, TDragState::dsDragMove);
  }
  if (window_) window_->SetCursor(drag_.accepted ? drag_.source->DragCursor : TCursor::crNoDrop);
  return true;
}

void TCustomForm::FinishDrag(bool drop) {
  if (!drag_.source) return;
  // The state is copied and cleared before handlers run, so they see no drag in progress and may
  // start another.
  const TDragInfo d = drag_;
  drag_ = {};
  if (!d.started) return;  // never left the threshold: it was a click
  // The last answer from DragMoveTo decides. Without a target, the end event gets null and the
  // position stays in form coordinates.
  TControl* target = drop && d.accepted ? d.over : nullptr;
  TPoint local = d.at;
  if (target) {
    const TPoint o = target->FormOrigin();
    local = {d.at.X - o.X, d.at.Y - o.Y};
    if (target->OnDragDrop) target->OnDragDrop(d.source, local.X, local.Y);
  }
  if (d.source->OnEndDrag) d.source->OnEndDrag(target, local.X, local.Y);
  UpdateCursor();
}

}  // namespace vcl
