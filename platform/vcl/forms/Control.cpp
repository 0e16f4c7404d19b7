/*
 * Changes a control's state and keeps the repainting that follows as small as it can. Setters
 * return early when nothing changes, then mark either the control's own pixels as stale
 * (Invalidate) or just its rectangle in the form (InvalidateArea). While composing, the form calls
 * RenderSurface, which repaints a stale or resized surface through PaintTo and Paint. Font and
 * colour come down from the parent through FollowParent, and a linked action pushes its state in
 * through ActionChanged, using the same setters.
 */
#include <algorithm>

#include "platform/vcl/forms/Controls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/actions/ActnList.h"

namespace vcl {

TControl::TControl(TComponent* owner) : TComponent(owner) { PublishString("Hint", Hint); }

TControl::~TControl() {
  // The callback handed to the action captures this control, so the link has to go before the
  // control does.
  SetAction(nullptr);
  if (parent_) parent_->Remove(this);
}

gdi::TFont TControl::DefaultFont() { return gdi::TFont{}; }

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_ || parent == this) return;
  if (parent_) parent_->Remove(this);
  parent_ = parent;
  if (parent_) parent_->Insert(this);
  Invalidate();
}

TCustomForm* TControl::Form() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(c);
}

TPoint TControl::FormOrigin() const {
  TPoint p;
  // The walk stops at the topmost control, whose Left and Top are not added because they place it
  // on the screen. A button at (10, 5) in a panel at (100, 40) on the form gives (110, 45).
  for (const TControl* c = this; c->parent_; c = c->parent_) {
    p.X += c->Left;
    p.Y += c->Top;
  }
  return p;
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->Visible) return false;
  return true;
}

bool TControl::IsEnabled() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->Enabled) return false;
  return true;
}

void TControl::InvalidateArea() {
  TCustomForm* form = Form();
  if (!form) return;
  if (form == this) {
    form->InvalidateRect(ClientRect());
    return;
  }
  const TPoint o = FormOrigin();
  form->InvalidateRect(gdi::Bounds(o.X, o.Y, Width, Height));
}

void TControl::Invalidate() {
  invalid_ = true;
  InvalidateArea();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == Left && top == Top && width == Width && height == Height) return;
  const bool resized = width != Width || height != Height;
  // Marks the old rectangle while the fields still hold it, so that what lay beneath is composed
  // again; the new rectangle is marked further down.
  InvalidateArea();
  Left = left;
  Top = top;
  Width = width;
  Height = height;
  // A new size needs new pixels. A plain move keeps the surface and only has it composed at the
  // new place.
  if (resized) {
    DoResize();
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->AlignControls();
    Invalidate();
  } else {
    InvalidateArea();
  }
  if (parent_ && Align != TAlign::alNone) parent_->AlignControls();
  BoundsChanged();
}

void TControl::SetVisible(bool on) {
  if (on == Visible) return;
  VisibleChanging(on);
  InvalidateArea();
  Visible = on;
  VisibleChanged();
  if (parent_ && Align != TAlign::alNone) parent_->AlignControls();
  // Runs after Visible is false, so the form's tab list no longer offers this control when focus
  // moves on.
  if (TCustomForm* form = Form(); form && form != this && !on) form->ControlHidden(this);
  Invalidate();
}

namespace {
// IsEnabled depends on the parents too, so children may look different although their own Enabled
// did not change.
void InvalidateTree(TControl& c) {
  c.Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(&c))
    for (int i = 0; i < w->ControlCount(); ++i) InvalidateTree(*w->Controls(i));
}
}  // namespace

void TControl::SetEnabled(bool on) {
  if (on == Enabled) return;
  Enabled = on;
  EnabledChanged();
  InvalidateTree(*this);
  if (TCustomForm* form = Form(); form && form != this && !on) form->ControlHidden(this);
}

void TControl::SetCaption(std::string caption) {
  if (caption == Caption) return;
  Caption = std::move(caption);
  StringPropertyChanged("Caption");
}

void TControl::SetColor(gdi::TColor color) {
  ParentColor = false;
  if (color == Color) return;
  Color = color;
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->ParentPropertiesChanged();
}

void TControl::SetFont(const gdi::TFont& font) {
  ParentFont = false;
  if (font == Font) return;
  Font = font;
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->ParentPropertiesChanged();
}

void TControl::SetAlign(TAlign align) {
  if (align == Align) return;
  Align = align;
  if (parent_) parent_->AlignControls();
}

bool TControl::FollowParent(const gdi::TFont& font, gdi::TColor color) {
  // A font or colour that differs from what the parent gave was set on purpose.
  if (ParentFont && !(Font == fontFromParent_)) ParentFont = false;
  if (ParentColor && Color != colorFromParent_) ParentColor = false;
  bool changed = false;
  if (ParentFont && !(Font == font)) {
    Font = font;
    changed = true;
  }
  // Remembered even when the font was already equal, since the next call compares against it to
  // tell a followed font from one set by hand.
  if (ParentFont) fontFromParent_ = font;
  if (ParentColor && Color != color) {
    Color = color;
    changed = true;
  }
  if (ParentColor) colorFromParent_ = color;
  if (changed) Invalidate();
  return changed;
}

void TControl::PrepareCanvas(gdi::TCanvas& canvas) const {
  canvas.Font = Font;
  canvas.Brush.Color = Color;
  canvas.Brush.Style = gdi::TBrushStyle::bsSolid;
}

void TControl::PaintTo(gdi::TCanvas& canvas) {
  // Cleared before Paint, so an Invalidate made while painting stays set for the next round.
  invalid_ = false;
  PrepareCanvas(canvas);
  Paint(canvas);
}

void TControl::RenderSurface() {
  if (!invalid_ && surface_.Width() == Width && surface_.Height() == Height) return;
  if (surface_.Width() != Width || surface_.Height() != Height) surface_.SetSize(Width, Height);
  surface_.Fill(Color);
  gdi::TCanvas canvas(surface_);
  PaintTo(canvas);
}

void TControl::SetShape(const gdi::Region* region) {
  shaped_ = region != nullptr;
  shape_ = region ? *region : gdi::Region();
  InvalidateArea();
}

void TControl::Click() {
  if (action_) action_->Execute();
  else if (OnClick) OnClick();
}

void TControl::SetAction(TBasicAction* action) {
  TBasicAction::Relink(action_, action, this, [this] { ActionChanged(); });
}

void TControl::ActionChanged() {
  auto* a = dynamic_cast<TAction*>(action_);
  if (!a) return;
  if (a->Caption != Caption) SetCaption(a->Caption);
  Hint = a->Hint;
  SetEnabled(a->Enabled);
  SetVisible(a->Visible);
}

char32_t TControl::AccessKey() const {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    const unsigned char next = static_cast<unsigned char>(Caption[i + 1]);
    // A doubled ampersand is a literal one and both are skipped: "Save && &Exit" gives 'E'. An
    // ampersand at the very end has nothing after it and is ignored.
    if (next == '&') {
      ++i;
      continue;
    }
    if (next < 0x80) return char32_t(next >= 'a' && next <= 'z' ? next - 32 : next);
    // Four bytes is the longest UTF-8 sequence. The first code point is returned as it is, without
    // upper-casing.
    const std::u32string cp = gdi::DecodeUtf8(std::string_view(Caption).substr(i + 1, 4));
    return cp.empty() ? 0 : cp[0];
  }
  return 0;
}

}  // namespace vcl
