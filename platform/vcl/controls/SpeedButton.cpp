/*
 * Keeps a latched state (down_) apart from the momentary press (pressed_), and draws the button
 * sunken for either. Click latches through SetDown, which searches the parent's controls for
 * buttons with the same GroupIndex, so a group exists just among siblings. No group object is
 * kept; turning one button down raises the others.
 */
#include "platform/vcl/controls/SpeedButton.h"

namespace vcl {

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  PublishCaption();
  Width = 23;
  Height = 22;
}

void TSpeedButton::SetDown(bool on) {
  // Group 0 means no group, so a request to latch is turned into one to come up.
  if (GroupIndex == 0) on = false;
  if (on == down_) return;
  if (!on && !AllowAllUp) {
    // The last one down in a group stays down unless all may be up.
    bool other = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->GroupIndex == GroupIndex && b->down_)
          other = true;
    if (!other) return;
  }
  down_ = on;
  if (on && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->GroupIndex == GroupIndex && b->down_) {
        // Written directly, so the sibling's own AllowAllUp has no say.
        b->down_ = false;
        b->Invalidate();
      }
  Invalidate();
}

void TSpeedButton::Click() {
  if (GroupIndex != 0) {
    if (!down_) SetDown(true);
    else if (AllowAllUp) {
      down_ = false;
      Invalidate();
    }
  }
  TGraphicControl::Click();
}

void TSpeedButton::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::DoMouseDown(b, s, x, y);
  if (b == TMouseButton::mbLeft) pressed_ = true, Invalidate();
}

void TSpeedButton::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::DoMouseUp(b, s, x, y);
  pressed_ = false;
  Invalidate();
}

void TSpeedButton::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const bool sunk = down_ || pressed_;
  bmp.FillRect(ClientRect(), down_ && !pressed_ ? clBtnHighlight : Color);
  if (sunk) DrawEdge(bmp, ClientRect(), TEdge::SunkenOuter);
  else if (!Flat || hot_) DrawEdge(bmp, ClientRect(), Flat ? TEdge::RaisedOuter : TEdge::Raised);
  gdi::TRect r = ClientRect();
  // Moving the rectangle one pixel right and down makes the caption follow the sunken edge.
  if (sunk) r = gdi::Rect(1, 1, Width + 1, Height + 1);
  DrawTextIn(bmp, r, Caption, Font, {THAlign::Center, TVAlign::Center}, IsEnabled());
}

}  // namespace vcl
