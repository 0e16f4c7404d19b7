// A form's window features: shape, opacity, staying on top, shadow, window
// state, and moves and resizes the program drives with the mouse.
#include <algorithm>

#include "platform/vcl/forms/Forms.h"

namespace vcl {

void TCustomForm::ApplyWindowFeatures() {
  // Show calls this right after creating the window. Settings made earlier were only stored in
  // members, and this is where they reach it.
  if (!window_) return;
  window_->SetRegion(WindowRegion());
  if (opacity_ != 255) window_->SetOpacity(opacity_);
  if (topmost_) window_->SetTopmost(true);
  if (shadow_) window_->SetShadow(true);
  if (windowState_ != TWindowState::wsNormal) window_->SetWindowState(windowState_);
}

void TCustomForm::SetWindowRegion(const gdi::Region* region) {
  shaped_ = region != nullptr;
  // The region is cut to the client area at its present size, and outside_ keeps the remainder for
  // ClipToRegion to blank.
  region_ = region ? gdi::Region::Combine(*region, gdi::Region(ClientRect()), gdi::TCombineMode::RGN_AND) : gdi::Region();
  outside_ = shaped_ ? gdi::Region::Combine(gdi::Region(ClientRect()), region_, gdi::TCombineMode::RGN_DIFF) : gdi::Region();
  if (window_) window_->SetRegion(WindowRegion());
  InvalidateRect(ClientRect());
  Invalidate();
}

void TCustomForm::ClipToRegion(const gdi::TRect& dirty) {
  if (!shaped_) return;
  // Runs after composing and before presenting, because the controls have just drawn over these
  // pixels. Work is limited to the dirty part.
  for (const gdi::TRect& r : outside_.Rects()) gdi::CopyRect(fb_, gdi::IntersectRect(r, dirty), gdi::Pixel{});
}

void TCustomForm::SetOpacity(uint8_t alpha) {
  opacity_ = alpha;
  if (window_) window_->SetOpacity(alpha);
}

void TCustomForm::SetTopmost(bool on) {
  topmost_ = on;
  if (window_) window_->SetTopmost(on);
}

void TCustomForm::SetDropShadow(bool on) {
  shadow_ = on;
  if (window_) window_->SetShadow(on);
}

TMonitor TCustomForm::Monitor() const { return Screen().MonitorFromRect(gdi::Bounds(Left, Top, Width, Height)); }

void TCustomForm::SetWindowState(TWindowState state) {
  if (state == windowState_) return;
  const TWindowState old = windowState_;
  if (state == TWindowState::wsMaximized) {
    // Bounds are saved only when leaving the normal state, so going from maximized to minimized
    // and then to normal still returns to the original rectangle.
    if (old == TWindowState::wsNormal) restoreBounds_ = gdi::Bounds(Left, Top, Width, Height);
    const gdi::TRect area = Monitor().WorkArea;
    windowState_ = state;
    SetBounds(area.Left, area.Top, area.Width(), area.Height());
  } else if (state == TWindowState::wsNormal && !restoreBounds_.IsEmpty()) {
    windowState_ = state;
    SetBounds(restoreBounds_.Left, restoreBounds_.Top, restoreBounds_.Width(), restoreBounds_.Height());
  } else {
    if (old == TWindowState::wsNormal) restoreBounds_ = gdi::Bounds(Left, Top, Width, Height);
    windowState_ = state;
  }
  if (window_) window_->SetWindowState(state);
}

void TCustomForm::BeginSystemMove() {
  sysDrag_ = {true, false, TSizeEdge::BottomRight, {}, gdi::Bounds(Left, Top, Width, Height)};
  // The start is kept in screen coordinates because the form moves under the mouse. With Left 100
  // and the mouse at 10 it is 110.
  sysDrag_.start = {Left + mouse_.X, Top + mouse_.Y};
  // The control that took the press gives up the mouse, so the coming release is not delivered to
  // it as a click.
  capture_ = nullptr;
  if (window_) window_->SetMouseCapture(true);
}

void TCustomForm::BeginSystemSize(TSizeEdge edge) {
  BeginSystemMove();
  sysDrag_.sizing = true;
  sysDrag_.edge = edge;
}

bool TCustomForm::SystemDragTo(int x, int y) {
  if (!sysDrag_.active) return false;
  // Left and Top are added afresh on each move. From a start of 110, Left 100 with the mouse at 30
  // gives 20; once the form is at 120 the mouse reads 10, and the result is still 20.
  const int dx = Left + x - sysDrag_.start.X, dy = Top + y - sysDrag_.start.Y;
  // Worked out from the bounds at the start, so limits and handler changes do not add up over many
  // moves.
  gdi::TRect r = sysDrag_.bounds;
  if (!sysDrag_.sizing) {
    r = gdi::Bounds(r.Left + dx, r.Top + dy, r.Width(), r.Height());
  } else {
    const TSizeEdge e = sysDrag_.edge;
    constexpr int kMin = 20;
    // The opposite edge stays put and stops the dragged one 20 pixels short. With Left 100, Right
    // 300 and dx 250, Left becomes 280 rather than 350.
    if (e == TSizeEdge::Left || e == TSizeEdge::TopLeft || e == TSizeEdge::BottomLeft) r.Left = std::min(r.Left + dx, r.Right - kMin);
    if (e == TSizeEdge::Right || e == TSizeEdge::TopRight || e == TSizeEdge::BottomRight) r.Right = std::max(r.Right + dx, r.Left + kMin);
    if (e == TSizeEdge::Top || e == TSizeEdge::TopLeft || e == TSizeEdge::TopRight) r.Top = std::min(r.Top + dy, r.Bottom - kMin);
    if (e == TSizeEdge::Bottom || e == TSizeEdge::BottomLeft || e == TSizeEdge::BottomRight) r.Bottom = std::max(r.Bottom + dy, r.Top + kMin);
  }
  // The handler may alter the rectangle. An empty result is not applied, but the mouse move still
  // counts as used.
  if (OnBoundsChanging) OnBoundsChanging(r);
  if (r.Width() > 0 && r.Height() > 0) SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return true;
}

}  // namespace vcl
