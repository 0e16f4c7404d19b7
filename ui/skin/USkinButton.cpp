/*
 * Draws a picture button and fades between its looks. Mouse and enable events go through ChangeTo,
 * which moves the current look to before_, sets now_ and restarts the timer; each FadeTick raises
 * alpha_ and asks for a repaint, and Paint blends the two pictures while the timer runs. The
 * resting look, state_, is kept apart from now_: mouse events change only now_, and leaving the
 * button returns to state_.
 */
#include "ui/skin/USkinButton.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/Canvas.h"
#include "ui/skin/UVxUtils.h"

namespace ui {

namespace {
constexpr int kButtonFallbackSide = 30;
constexpr gdi::TColor kButtonShapeKey = gdi::clFuchsia;
}  // namespace

TSkinButton::TSkinButton(vcl::TComponent* owner) : TSkinObject(owner), timer_(new vcl::TTimer(this)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(unsigned(alphaSpeed_));
  timer_->OnTimer = [this] { FadeTick(); };
  ClickOnMouseUp = true;
  UpdateSize();
}

void TSkinButton::SetImage(gdi::Bitmap& image, const gdi::Bitmap& bmp) {
  image = bmp;
  image.Transparent = false;
  UpdateSize();
  Invalidate();
}

// Runs once from the constructor, where normal_ is still empty and the button becomes 30 x 30.
void TSkinButton::UpdateSize() {
  if (!normal_.Empty()) SetBounds(Left, Top, normal_.Width(), normal_.Height());
  else if (Width != kButtonFallbackSide || Height != kButtonFallbackSide)
    SetBounds(Left, Top, kButtonFallbackSide, kButtonFallbackSide);
  shown_.SetSize(Width, Height);
  target_.SetSize(Width, Height);
  gdi::Bitmap key = normal_;
  const auto region = BitmapToRegion(key, kButtonShapeKey, false);
  // Without a region the shape is reset, so no cut-out of an earlier picture remains.
  SetShape(region ? &*region : nullptr);
}

void TSkinButton::BoundsChanged() {
  // The button keeps the size of its picture whatever a layout asks.
  const int w = normal_.Empty() ? kButtonFallbackSide : normal_.Width();
  const int h = normal_.Empty() ? kButtonFallbackSide : normal_.Height();
  // The size test ends the recursion: once the bounds match the picture, a further call does
  // nothing.
  if (Width != w || Height != h) SetBounds(Left, Top, w, h);
}

void TSkinButton::SetPressed(bool on) {
  if (on == pressedFlag_) return;
  pressedFlag_ = on;
  Invalidate();
}

void TSkinButton::SetState(TSkinButtonState state) {
  if (state == state_) return;
  state_ = state;
  before_ = now_;
  // If no fade has run yet, alpha_ is still 0 and this change fades in full.
  now_ = state;
  // The alpha stays: after a finished fade the new state shows at once.
  if (effects_) timer_->SetEnabled(true);
  Invalidate();
}

void TSkinButton::SetAlphaSpeed(int ms) {
  alphaSpeed_ = ms;
  timer_->SetInterval(unsigned(std::max(ms, 0)));
  Invalidate();
}

void TSkinButton::SetAlphaStep(int step) {
  alphaStep_ = step;
  // The sign of fadeStep_ is the direction of the fade, so a new step changes only its size.
  fadeStep_ = fadeStep_ < 0 ? -std::abs(step) : std::abs(step);
}

void TSkinButton::SetEffects(bool on) {
  if (on == effects_) return;
  effects_ = on;
  Invalidate();
}

void TSkinButton::SetUseCaption(bool on) {
  if (on == useCaption_) return;
  useCaption_ = on;
  Invalidate();
}

void TSkinButton::UpdateState() {
  before_ = now_;
  now_ = state_;
  Invalidate();
}

void TSkinButton::ChangeTo(TSkinButtonState state) {
  before_ = now_;
  now_ = state;
  // With the default step of 10 the fade takes 26 ticks: 25 reach 250 and the last is capped at
  // 255.
  alpha_ = 0;
  fadeStep_ = std::abs(alphaStep_);
  if (effects_) timer_->SetEnabled(true);
  Invalidate();
}

void TSkinButton::EnabledChanged() {
  ChangeTo(Enabled ? vxbsNormal : vxbsDisabled);
}

void TSkinButton::DoMouseEnter() {
  TSkinObject::DoMouseEnter();
  // A button resting in the down state keeps that look under the pointer.
  if (IsEnabled() && state_ != vxbsDown) ChangeTo(vxbsHot);
}

void TSkinButton::DoMouseLeave() {
  TSkinObject::DoMouseLeave();
  if (IsEnabled()) ChangeTo(state_);
}

void TSkinButton::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseDown(b, s, x, y);
  if (b == vcl::TMouseButton::mbLeft && IsEnabled()) ChangeTo(vxbsDown);
}

void TSkinButton::DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseUp(b, s, x, y);
  // If the pointer left during the press, DoMouseLeave has already gone back to state_; when that
  // is normal, the release must not light the button up.
  if (b == vcl::TMouseButton::mbLeft && IsEnabled() && now_ != vxbsNormal) ChangeTo(vxbsHot);
}

void TSkinButton::FadeTick() {
  if (alpha_ < 255 && fadeStep_ > 0) {
    alpha_ = std::min(alpha_ + fadeStep_, 255);
    Invalidate();
  } else if (alpha_ > 0 && fadeStep_ < 0) {
    alpha_ = std::max(alpha_ + fadeStep_, 0);
    Invalidate();
  }
  // Also ends the timer that SetState starts at alpha 255, on its first tick.
  if (alpha_ > 254 || alpha_ <= 0) timer_->SetEnabled(false);
}

const gdi::Bitmap& TSkinButton::PictureOf(TSkinButtonState state) const {
  switch (state) {
    // The latched variant is used only if it has a picture; otherwise the plain hot picture
    // serves.
    case vxbsHot: return pressedFlag_ && !hotPressed_.Empty() ? hotPressed_ : hot_;
    // A button without a Down picture shows its resting picture while held,
    // during a fade as well.
    case vxbsDown: return !down_.Empty() ? down_ : normal_;
    case vxbsDisabled: return !disabled_.Empty() ? disabled_ : normal_;
    case vxbsNormal:
    default: return pressedFlag_ && !pressed_.Empty() ? pressed_ : normal_;
  }
}

const gdi::TFont& TSkinButton::FontOf(TSkinButtonState state) const {
  switch (state) {
    case vxbsHot: return FontHighlight;
    case vxbsDown: return FontPressed;
    case vxbsDisabled: return FontDisabled;
    case vxbsNormal:
    default: return Font;
  }
}

void TSkinButton::Paint(gdi::TCanvas& canvas) {
  if (shown_.Width() != Width || shown_.Height() != Height) {
    shown_.SetSize(Width, Height);
    target_.SetSize(Width, Height);
  }
  // The old look goes into shown_ and the new one is blended over it: alpha 0 leaves the old, 255
  // gives the new. With the timer off alpha_ is not read, so without effects a change shows at
  // once.
  if (timer_->Enabled()) {
    shown_.Draw(0, 0, PictureOf(before_));
    target_.Draw(0, 0, PictureOf(now_));
    BlendDC(&target_, &shown_, target_.ClipRect(), 0, uint8_t(std::clamp(alpha_, 0, 255)), 0, 0, 0);
  } else {
    shown_.Draw(0, 0, PictureOf(now_));
  }
  if (useCaption_ && !Caption.empty()) {
    gdi::TCanvas text(shown_);
    text.Brush.Style = gdi::TBrushStyle::bsClear;
    // The caption is drawn after the blend, so its font switches at once while the pictures still
    // fade.
    text.Font = FontOf(now_);
    DrawCenteredText(text, ExpandGroupCaption(Caption));
  }
  canvas.Target().Draw(0, 0, shown_);
}

}  // namespace ui
