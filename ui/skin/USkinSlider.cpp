/*
 * Draws a track slider and turns left-button presses and drags into a position. Setters, resizes
 * and pointer moves end in Rebuild, which fits the control to the empty picture, scales the tracks
 * and asks for a repaint. Paint then composes the scaled tracks, lays the filled share of the full
 * one over the empty one and puts the thumb on top. EnabledChanged starts a timed fade between the
 * normal and disabled looks. FadeTick moves the blend value, while Paint reads it and stops the
 * timer at the end value.
 */
#include "ui/skin/USkinSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/skin/UVxUtils.h"

namespace ui {

namespace {

constexpr int kSliderFallbackSide = 30;

// Round half to even, kept within int range (a drag far outside the control
// or a caller's odd Position must not overflow the cast).
int RoundSliderPixels(double v) {
  // Clamping leaves NaN as it is and casting it to int is undefined, so NaN becomes 0 first.
  if (std::isnan(v)) return 0;
  return int(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}

// Nearest-pixel stretch of one rectangle of src over one of dst.
void StretchSliderPart(gdi::Bitmap& dst, const gdi::TRect& to, const gdi::Bitmap& src, const gdi::TRect& from) {
  if (to.IsEmpty() || from.IsEmpty()) return;
  const gdi::TRect clip = gdi::IntersectRect(to, dst.ClipRect());
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    // Source rows are measured from the unclipped target, so clipping does not shift the picture.
    // Stretching 10 rows over 30 takes row 29 from 29 * 10 / 30 = 9. The empty check above keeps
    // the divisor from being zero.
    const int sy = from.Top + int(int64_t(y - to.Top) * from.Height() / to.Height());
    if (sy < 0 || sy >= src.Height()) continue;
    const gdi::Pixel* s = src.ScanLine(sy);
    gdi::Pixel* d = dst.ScanLine(y);
    for (int x = clip.Left; x < clip.Right; ++x) {
      const int sx = from.Left + int(int64_t(x - to.Left) * from.Width() / to.Width());
      if (sx >= 0 && sx < src.Width()) d[x] = s[sx];
    }
  }
}

// The rectangle r of src onto dst at the same place.
void CopySliderRect(gdi::Bitmap& dst, const gdi::Bitmap& src, const gdi::TRect& r) {
  const gdi::TRect c = gdi::IntersectRect(gdi::IntersectRect(r, dst.ClipRect()), src.ClipRect());
  for (int y = c.Top; y < c.Bottom; ++y) std::copy(src.ScanLine(y) + c.Left, src.ScanLine(y) + c.Right, dst.ScanLine(y) + c.Left);
}

}  // namespace

TVxResizableSlider::TVxResizableSlider(vcl::TComponent* owner) : TSkinObject(owner), timer_(new vcl::TTimer(this)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(unsigned(alphaSpeed_));
  timer_->OnTimer = [this] { FadeTick(); };
  ClickOnMouseUp = false;
  Rebuild();
}

void TVxResizableSlider::SetImage(gdi::Bitmap& image, const gdi::Bitmap& bmp) {
  image = bmp;
  image.Transparent = false;
  Rebuild();
}

void TVxResizableSlider::SetPosition(double value) {
  if (value == position_) return;
  position_ = value;
  Rebuild();
}

void TVxResizableSlider::SetVertical(bool on) {
  vertical_ = on;
  Rebuild();
}

void TVxResizableSlider::SetPartLeftOffset(int v) {
  partLeft_ = v;
  Rebuild();
}

void TVxResizableSlider::SetPartRigthOffset(int v) {
  partRight_ = v;
  Rebuild();
}

void TVxResizableSlider::SetAlphaSpeed(int ms) {
  alphaSpeed_ = ms;
  // The timer takes an unsigned interval, so a negative speed becomes 0 instead of wrapping to a
  // huge delay.
  timer_->SetInterval(unsigned(std::max(ms, 0)));
}

void TVxResizableSlider::SetEffects(bool on) {
  effects_ = on;
  Invalidate();
}

void TVxResizableSlider::ScaleImage(const gdi::Bitmap& source, gdi::Bitmap& work) const {
  work.SetSize(Width, Height);
  if (source.Empty() || work.Empty()) return;
  const int W = Width, H = Height;
  // Caps a skin cannot make overlap or reach past either picture.
  const int along = vertical_ ? source.Height() : source.Width();
  const int room = vertical_ ? H : W;
  // The left or top cap is served first and the other gets what is left. With a 100 pixel picture,
  // a 30 pixel control and both offsets at 20, l is 20 and r is cut to 10, leaving an empty middle
  // that StretchSliderPart skips.
  int l = std::clamp(partLeft_, 0, std::min(along, room));
  int r = std::clamp(partRight_, 0, std::min(along, room) - l);
  if (vertical_) {
    StretchSliderPart(work, gdi::Rect(0, 0, W, l), source, gdi::Rect(0, 0, source.Width(), l));
    StretchSliderPart(work, gdi::Rect(0, l, W, H - r), source, gdi::Rect(0, l, source.Width(), along - r));
    StretchSliderPart(work, gdi::Rect(0, H - r, W, H), source, gdi::Rect(0, along - r, source.Width(), along));
  } else {
    StretchSliderPart(work, gdi::Rect(0, 0, l, H), source, gdi::Rect(0, 0, l, source.Height()));
    StretchSliderPart(work, gdi::Rect(l, 0, W - r, H), source, gdi::Rect(l, 0, along - r, source.Height()));
    StretchSliderPart(work, gdi::Rect(W - r, 0, W, H), source, gdi::Rect(along - r, 0, along, source.Height()));
  }
}

// SetBounds below can come back here through BoundsChanged; the flag ends that inner call, and the
// outer one goes on to scale at the final size. The empty picture fixes the side across the track,
// so a vertical slider with a 16 pixel wide picture stays 16 wide whatever width is set.
void TVxResizableSlider::Rebuild() {
  if (rebuilding_) return;
  rebuilding_ = true;
  if (empty_.Empty()) SetBounds(Left, Top, kSliderFallbackSide, kSliderFallbackSide);
  else if (vertical_) SetBounds(Left, Top, empty_.Width(), Height);
  else SetBounds(Left, Top, Width, empty_.Height());
  ScaleImage(empty_, emptyTrack_);
  ScaleImage(full_, fullTrack_);
  if (timer_->Enabled()) ScaleImage(dEmpty_, disabledTrack_);
  rebuilding_ = false;
  Invalidate();
}

void TVxResizableSlider::BoundsChanged() { Rebuild(); }

// Disabling counts alpha_ up to 255 and enabling counts it down to 0, so the sign of fadeStep_ is
// set here and just its size is kept. With a step of 10, going from 0 takes 26 ticks, the last one
// clamped from 260. Without effects alpha_ goes straight to its end value.
void TVxResizableSlider::EnabledChanged() {
  const int step = std::abs(fadeStep_);
  if (Enabled) {
    fadeStep_ = -step;
    alpha_ = effects_ ? 255 : 0;
  } else {
    fadeStep_ = step;
    alpha_ = effects_ ? 0 : 255;
  }
  timer_->SetEnabled(effects_);
  Invalidate();
}

void TVxResizableSlider::FadeTick() {
  // Without a disabled look of the track's size there is nothing to fade to.
  if (dFull_.Width() != full_.Width()) {
    timer_->SetEnabled(false);
    return;
  }
  alpha_ = std::clamp(alpha_ + fadeStep_, 0, 255);
  Invalidate();
}

gdi::TRect TVxResizableSlider::FilledRect() const {
  // A vertical track fills from the bottom: position 0.25 of height 200 gives rows 150 to 200.
  if (vertical_) return gdi::Rect(0, Height - RoundSliderPixels(position_ * Height), Width, Height);
  return gdi::Rect(0, 0, RoundSliderPixels(Width * position_), Height);
}

void TVxResizableSlider::Paint(gdi::TCanvas& canvas) {
  // Each paint composes from the scaled tracks, so a repaint without a
  // rebuild (or after re-enabling without Effects) shows the current look.
  const gdi::TRect filled = FilledRect();
  gdi::Bitmap out, fill;
  if (timer_->Enabled()) {
    ScaleImage(empty_, out);
    ScaleImage(full_, fill);
    CopySliderRect(out, fill, filled);
    ScaleImage(dEmpty_, disabledTrack_);
    ScaleImage(dFull_, fill);
    CopySliderRect(disabledTrack_, fill, filled);
    BlendDC(&disabledTrack_, &out, disabledTrack_.ClipRect(), 0, uint8_t(std::clamp(alpha_, 0, 255)), 0, 0, 0);
    // The timer stops after the end value has been blended, so this frame still shows the finished
    // fade and later paints take one of the plain branches below.
    if ((alpha_ >= 255 && fadeStep_ > 0) || (alpha_ <= 0 && fadeStep_ < 0)) timer_->SetEnabled(false);
  } else if (!Enabled) {
    ScaleImage(dEmpty_, out);
    ScaleImage(dFull_, fill);
    CopySliderRect(out, fill, filled);
  } else {
    out = emptyTrack_;
    if (out.Width() != Width || out.Height() != Height) ScaleImage(empty_, out);
    CopySliderRect(out, fullTrack_, filled);
  }
  if (!thumb_.Empty()) {
    const int W = Width, H = Height, tw = thumb_.Width(), th = thumb_.Height();
    int x, y;
    if (vertical_) {
      y = std::min(std::max(H - RoundSliderPixels(H * position_), 0), H - th);
      x = (W - tw) / 2;
    } else {
      // The thumb is centred on the end of the fill and then held inside the track. With W 200, a
      // 20 pixel thumb and position 1, 190 is cut back to 180.
      x = std::min(std::max(RoundSliderPixels(W * position_) - tw / 2, 0), W - tw);
      y = (H - th) / 2;
    }
    // The colour key goes on a copy, since SetImage keeps the stored pictures opaque.
    gdi::Bitmap keyed = thumb_;
    keyed.Transparent = true;
    keyed.TransparentColor.reset();  // the bottom-left pixel's colour
    out.Draw(x, y, keyed);
  }
  canvas.Target().Draw(0, 0, out);
}

bool TVxResizableSlider::PositionAt(int x, int y) {
  if (vertical_ ? Height <= 0 : Width <= 0) return false;
  // Vertical positions grow upwards: y 50 in a height of 200 gives |0.25 - 1| = 0.75. The check
  // above prevents a division by zero.
  position_ = vertical_ ? std::fabs(double(y) / Height - 1) : double(x) / Width;
  Rebuild();
  return true;
}

void TVxResizableSlider::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseDown(b, s, x, y);
  if (b != vcl::TMouseButton::mbLeft || !IsEnabled()) return;
  dragging_ = true;
  PositionAt(x, y);
}

void TVxResizableSlider::DoMouseMove(vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseMove(s, x, y);
  if (!IsEnabled() || !dragging_) return;
  PositionAt(x, y);
  if (OnChange) OnChange();
}

void TVxResizableSlider::DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseUp(b, s, x, y);
  if (b != vcl::TMouseButton::mbLeft) return;
  // Enabled is not tested here, so a slider disabled in mid-drag still leaves the drag on release.
  dragging_ = false;
  if (OnChange) OnChange();
}

}  // namespace ui
