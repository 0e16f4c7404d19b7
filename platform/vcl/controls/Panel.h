/*
 * Draws the outer bevel, a border gap, the inner bevel and then the caption in what is left.
 * Inside works out the frame's thickness by arithmetic, and AdjustClientRect hands out the result
 * as the client area, so a change to the frame has to be made in both.
 */
#pragma once
// A panel: a container with outer and inner bevels and a centred caption.
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

enum class TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
public:
  explicit TPanel(TComponent* owner) : TCustomControl(owner) {
    PublishCaption();
    Width = 185;
    Height = 41;
  }
  TPanelBevel BevelOuter = TPanelBevel::bvRaised;
  TPanelBevel BevelInner = TPanelBevel::bvNone;
  int BevelWidth = 1;
  int BorderWidth = 0;
  THAlign Alignment = THAlign::Center;

protected:
  gdi::TRect Inside() const {
    // A border of 3 with both bevels 1 wide gives 3 + 1 + 1 = 5 on each side.
    int n = BorderWidth;
    if (BevelOuter != TPanelBevel::bvNone) n += BevelWidth;
    if (BevelInner != TPanelBevel::bvNone) n += BevelWidth;
    return gdi::Rect(n, n, Width - n, Height - n);
  }
  void Paint(gdi::TCanvas& canvas) override {
    gdi::Bitmap& bmp = canvas.Target();
    gdi::TRect r = ClientRect();
    auto bevel = [&](TPanelBevel b) {
      if (b == TPanelBevel::bvNone) return;
      // Each pass starts from the rectangle the last one returned, so the edges nest.
      for (int i = 0; i < BevelWidth; ++i)
        r = DrawEdge(bmp, r, b == TPanelBevel::bvRaised ? TEdge::RaisedOuter : TEdge::SunkenOuter);
    };
    bevel(BevelOuter);
    r = gdi::Rect(r.Left + BorderWidth, r.Top + BorderWidth, r.Right - BorderWidth, r.Bottom - BorderWidth);
    bevel(BevelInner);
    DrawTextIn(bmp, r, Caption, Font, {Alignment, TVAlign::Center, true, false, true}, IsEnabled());
  }
  void AdjustClientRect(gdi::TRect& r) const override { r = Inside(); }
};

}  // namespace vcl
