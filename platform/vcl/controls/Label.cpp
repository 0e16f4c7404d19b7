#include "platform/vcl/controls/Label.h"

#include "platform/vcl/forms/Forms.h"

namespace vcl {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  PublishCaption();
  ParentColor = true;
}

void TLabel::Click() {
  TGraphicControl::Click();
  if (FocusControl && FocusControl->CanFocus()) FocusControl->SetFocus();
}

void TLabel::AdjustSize() {
  if (!AutoSize || WordWrap) return;
  const gdi::TSize s = MeasureText(Font, Caption, {Alignment, Layout, ShowAccelChar});
  SetBounds(Left, Top, s.cx, s.cy);
}

void TLabel::StringPropertyChanged(std::string_view name) {
  TGraphicControl::StringPropertyChanged(name);
  if (name == "Caption") AdjustSize();
}

void TLabel::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  if (Transparent && Parent()) {
    // What the parent painted under us shows through.
    const gdi::Bitmap& under = Parent()->Surface();
    CopyBitmap(bmp, 0, 0, under, gdi::Bounds(Left, Top, Width, Height));
  }
  TTextFormat f{Alignment, Layout, ShowAccelChar, WordWrap};
  DrawTextIn(bmp, ClientRect(), Caption, Font, f, IsEnabled());
}

}  // namespace vcl
