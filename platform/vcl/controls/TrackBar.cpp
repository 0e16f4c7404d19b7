/*
 * Turns pixels into positions and back for a thumb on a channel. Mouse and key input, and
 * SetRange, end in SetPosition, the one place that stores the value, repaints and fires OnChange.
 * Offset maps a position to a pixel along the bar and PositionAt maps a pixel back, so painting,
 * hit tests and dragging agree on one scale. A drag lasts from a left press on the thumb to the
 * next button release.
 */
#include "platform/vcl/controls/TrackBar.h"

#include <algorithm>

namespace vcl {

using namespace win;

namespace {
constexpr int kTrackThumbLong = 11, kTrackThumbShort = 20, kTrackMargin = 8;
}

TTrackBar::TTrackBar(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  ClickOnMouseUp = false;
  Width = 150;
  Height = 30;
}

// The new limits are stored first because SetPosition clamps against them. With position 8, a
// range of 0 to 5 moves it to 5 and fires OnChange; a position that still fits only gets the
// repaint, since its pixel has shifted.
void TTrackBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  const int clamped = std::clamp(position_, min_, max_);
  Invalidate();
  SetPosition(clamped);
}

void TTrackBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  position_ = position;
  Invalidate();
  if (OnChange) OnChange();
}

// Max is added on its own, so the end has a tick even when the steps miss it: 0 to 10 by 3 gives
// 0, 3, 6, 9, 10.
std::vector<int> TTrackBar::Ticks() const {
  std::vector<int> out;
  if (Frequency <= 0) return out;
  for (int p = min_; p < max_; p += Frequency) out.push_back(p);
  out.push_back(max_);
  return out;
}

int TTrackBar::Offset(int position) const {
  const int span = std::max(1, Length() - 2 * kTrackMargin);
  if (max_ == min_) return kTrackMargin;
  // Widened to 64 bits before the product. A bar 150 wide has a span of 134, so position 5 of 0 to
  // 10 lands at 8 + 67 = 75.
  return kTrackMargin + int(int64_t(position - min_) * span / (max_ - min_));
}

gdi::TRect TTrackBar::ThumbRect() const {
  const int c = Offset(position_);
  if (Vertical()) return gdi::Bounds(2, c - kTrackThumbLong / 2, std::min(kTrackThumbShort, Width - 4), kTrackThumbLong);
  return gdi::Bounds(c - kTrackThumbLong / 2, 2, kTrackThumbLong, std::min(kTrackThumbShort, Height - 4));
}

int TTrackBar::PositionAt(int x, int y) const {
  const int along = Vertical() ? y : x;
  const int span = std::max(1, Length() - 2 * kTrackMargin);
  // Half a span is added away from zero because division truncates towards zero. At x = 82 on a
  // bar 150 wide with range 0 to 10: (740 + 67) / 134 = 6. Points in the margins are clamped to
  // the ends.
  const int64_t scaled = int64_t(along - kTrackMargin) * (max_ - min_);
  // Rounded to the nearest position.
  const int p = min_ + int((scaled + (scaled >= 0 ? span / 2 : -span / 2)) / span);
  return std::clamp(p, min_, max_);
}

bool TTrackBar::WantsKey(WORD key, TShiftState) const {
  return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

void TTrackBar::DoKeyDown(WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  switch (key) {
    case VK_LEFT: case VK_UP: SetPosition(position_ - LineSize); break;
    case VK_RIGHT: case VK_DOWN: SetPosition(position_ + LineSize); break;
    case VK_PRIOR: SetPosition(position_ - PageSize); break;
    case VK_NEXT: SetPosition(position_ + PageSize); break;
    case VK_HOME: SetPosition(min_); break;
    case VK_END: SetPosition(max_); break;
    default: break;
  }
}

void TTrackBar::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  if (ThumbRect().Contains(x, y)) {
    dragging_ = true;
    return;
  }
  // A press on the channel pages towards the point.
  const int target = PositionAt(x, y);
  // The step stops at the pointer: from 2 with a page of 2, a press at 8 goes to 4, a press at 3
  // to 3.
  if (target < position_) SetPosition(std::max(target, position_ - PageSize));
  else if (target > position_) SetPosition(std::min(target, position_ + PageSize));
}

void TTrackBar::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  if (dragging_) SetPosition(PositionAt(x, y));
}

void TTrackBar::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseUp(b, s, x, y);
  dragging_ = false;
}

void TTrackBar::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  bmp.FillRect(ClientRect(), Color);
  const int thumbShort = Vertical() ? std::min(kTrackThumbShort, Width - 4) : std::min(kTrackThumbShort, Height - 4);
  const int mid = 2 + thumbShort / 2;
  if (Vertical()) {
    DrawEdge(bmp, gdi::Rect(mid - 2, kTrackMargin - 2, mid + 2, Height - kTrackMargin + 2), TEdge::Sunken);
    for (int t : Ticks()) HLine(bmp, 2 + thumbShort + 2, 2 + thumbShort + 6, Offset(t), clBtnText);
  } else {
    DrawEdge(bmp, gdi::Rect(kTrackMargin - 2, mid - 2, Width - kTrackMargin + 2, mid + 2), TEdge::Sunken);
    for (int t : Ticks()) VLine(bmp, Offset(t), 2 + thumbShort + 2, 2 + thumbShort + 6, clBtnText);
  }
  DrawButtonFace(bmp, ThumbRect(), false, false);
  if (Focused()) DrawFocusRect(bmp, ClientRect());
}

}  // namespace vcl
