#pragma once
// A captioned, etched frame around related controls.
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TGroupBox : public TCustomControl {
public:
  explicit TGroupBox(TComponent* owner) : TCustomControl(owner) {
    PublishCaption();
    ParentColor = true;
  }

protected:
  void Paint(gdi::TCanvas& canvas) override {
    gdi::Bitmap& bmp = canvas.Target();
    const int th = gdi::TextExtent(Font, "").cy;
    DrawEdge(bmp, gdi::Rect(0, th / 2, Width, Height), TEdge::Etched);
    if (Caption.empty()) return;
    const int tw = MeasureText(Font, Caption, {}).cx;
    const gdi::TRect text = gdi::Rect(8, 0, std::min(Width - 8, 8 + tw + 4), th);
    bmp.FillRect(text, Color);
    DrawTextIn(bmp, gdi::Rect(text.Left + 2, 0, text.Right, th), Caption, Font, {}, IsEnabled());
  }
  void AdjustClientRect(gdi::TRect& r) const override {
    const int th = gdi::TextExtent(Font, "").cy;
    r = gdi::Rect(r.Left + 2, r.Top + th, r.Right - 2, r.Bottom - 2);
  }
};

}  // namespace vcl
