/*
 * Keeps a container's list of children and, through it, passes down fonts and colours, finds the
 * control under a point and lays children out. Insert and Remove keep the list and the parent's
 * layout in step, and the form is told of controls that go away. AlignControls first moves
 * anchored children by the change in size since its last run, then hands the edges to aligned
 * ones.
 */
#include <algorithm>

#include "platform/vcl/forms/Controls.h"
#include "platform/vcl/forms/Forms.h"

namespace vcl {

TWinControl::~TWinControl() {
  if (TCustomForm* form = Form(); form && form != this) form->ControlGone(this);
  // Children are not deleted here; they just lose the pointer to this parent.
  for (TControl* c : controls_) c->parent_ = nullptr;
}

void TWinControl::Insert(TControl* c) {
  controls_.push_back(c);
  // A negative TabOrder means none was chosen. The control then goes after its siblings: with 0
  // and 3 taken it gets 4.
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TabOrder < 0) {
    int order = 0;
    for (TControl* other : controls_)
      if (auto* ow = dynamic_cast<TWinControl*>(other); ow && ow != w) order = std::max(order, ow->TabOrder + 1);
    w->TabOrder = order;
  }
  c->FollowParent(Font, Color);
  if (auto* w = dynamic_cast<TWinControl*>(c)) w->ParentPropertiesChanged();
  if (c->Align != TAlign::alNone) AlignControls();
}

void TWinControl::Remove(TControl* c) {
  // The area is invalidated while c is still linked to its parent.
  c->InvalidateArea();
  if (TCustomForm* form = Form()) form->ControlGone(c);
  std::erase(controls_, c);
  c->parent_ = nullptr;
  if (c->Align != TAlign::alNone) AlignControls();
}

void TWinControl::ParentPropertiesChanged() {
  for (TControl* c : controls_) {
    // A child for which FollowParent returns false ends the descent, so its own children are left
    // as they are.
    if (!c->FollowParent(Font, Color)) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->ParentPropertiesChanged();
  }
}

TControl* TWinControl::ControlAtPos(int x, int y) const {
  // Searches from the last inserted child back, so where children overlap the later one wins.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible && c->BoundsRect().Contains(x, y) && c->HitTestPoint(x - c->Left, y - c->Top)) return c;
  }
  return nullptr;
}

bool TWinControl::Focused() {
  TCustomForm* form = Form();
  return form && form->ActiveControl() == this;
}

bool TWinControl::CanFocus() const { return Showing() && IsEnabled(); }

void TWinControl::SetFocus() {
  if (TCustomForm* form = Form()) form->FocusControl(this);
}

void TWinControl::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (TabStop && CanFocus() && b == TMouseButton::mbLeft) SetFocus();
  TControl::DoMouseDown(b, s, x, y);
}

void TWinControl::AlignControls() {
  // Placing children may lead back here; the flag makes such nested calls return at once.
  if (layout_.aligning) return;
  layout_.aligning = true;
  // Anchors: a child keeps its distance to the edges it is anchored to.
  if (layout_.valid && (layout_.width != Width || layout_.height != Height)) {
    const int dw = Width - layout_.width, dh = Height - layout_.height;
    for (TControl* c : controls_) {
      if (c->Align != TAlign::alNone) continue;
      int l = c->Left, t = c->Top, w = c->Width, h = c->Height;
      // If the width grows from 200 to 240, a child anchored left and right widens by 40, one
      // anchored right moves by 40, and one anchored to neither moves by 20.
      if (c->Anchors & akRight) {
        if (c->Anchors & akLeft) w += dw; else l += dw;
      } else if (!(c->Anchors & akLeft)) {
        l += dw / 2;
      }
      if (c->Anchors & akBottom) {
        if (c->Anchors & akTop) h += dh; else t += dh;
      } else if (!(c->Anchors & akTop)) {
        t += dh / 2;
      }
      c->SetBounds(l, t, w, h);
    }
  }
  // The size is stored for the next run to compare with; the first run has none and moves no
  // anchored child.
  layout_.width = Width;
  layout_.height = Height;
  layout_.valid = true;
  // Aligned children take the edges in turn: top, bottom, left, right, then the rest.
  gdi::TRect r = ClientRect();
  AdjustClientRect(r);
  // Each placed child shrinks r for those after it. In a 100x100 area a top child 20 high and a
  // left child 30 wide leave 70x80 at (30, 20) for alClient, which doesn't shrink r.
  auto place = [&](TAlign which) {
    for (TControl* c : controls_) {
      if (c->Align != which || !c->Visible) continue;
      switch (which) {
        case TAlign::alTop: c->SetBounds(r.Left, r.Top, r.Width(), c->Height); r.Top += c->Height; break;
        case TAlign::alBottom: r.Bottom -= c->Height; c->SetBounds(r.Left, r.Bottom, r.Width(), c->Height); break;
        case TAlign::alLeft: c->SetBounds(r.Left, r.Top, c->Width, r.Height()); r.Left += c->Width; break;
        case TAlign::alRight: r.Right -= c->Width; c->SetBounds(r.Right, r.Top, c->Width, r.Height()); break;
        case TAlign::alClient: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
        case TAlign::alNone: break;
      }
    }
  };
  for (TAlign a : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) place(a);
  layout_.aligning = false;
}

}  // namespace vcl
