#pragma once
// Shows a picture, at its size, centred or stretched over the control.
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent* owner) : TGraphicControl(owner) {
    ParentColor = true;
    Width = 105;
    Height = 105;
  }
  gdi::Bitmap Picture;
  bool Stretch = false;
  bool Center = false;
  bool Proportional = false;  // with Stretch: keep the aspect ratio

  void SetPicture(gdi::Bitmap picture) {
    Picture = std::move(picture);
    Invalidate();
  }

protected:
  void Paint(gdi::TCanvas& canvas) override {
    gdi::Bitmap& bmp = canvas.Target();
    if (Picture.Empty()) return;
    if (Stretch) {
      gdi::TRect r = ClientRect();
      if (Proportional) {
        const double s = std::min(double(Width) / Picture.Width(), double(Height) / Picture.Height());
        const int w = int(Picture.Width() * s), h = int(Picture.Height() * s);
        r = gdi::Bounds((Width - w) / 2, (Height - h) / 2, w, h);
      }
      bmp.StretchDraw(r, Picture);
    } else if (Center) {
      bmp.Draw((Width - Picture.Width()) / 2, (Height - Picture.Height()) / 2, Picture);
    } else {
      bmp.Draw(0, 0, Picture);
    }
  }
};

}  // namespace vcl
