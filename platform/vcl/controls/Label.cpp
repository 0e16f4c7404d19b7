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
    // So do the graphic controls below it on the same parent (a header
    // picture under a caption), as they paint on the parent on the platform.
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      const TControl* c = Parent()->Controls(i);
      if (c == this) break;
      if (!c->Visible || dynamic_cast<const TWinControl*>(c)) continue;
      const gdi::TRect overlap = gdi::IntersectRect(BoundsRect(), c->BoundsRect());
      if (overlap.IsEmpty()) continue;
      CopyBitmap(bmp, overlap.Left - Left, overlap.Top - Top, c->Surface(),
                 gdi::Bounds(overlap.Left - c->Left, overlap.Top - c->Top, overlap.Width(), overlap.Height()));
    }
  }
  TTextFormat f{Alignment, Layout, ShowAccelChar, WordWrap};
  DrawTextIn(bmp, ClientRect(), Caption, Font, f, IsEnabled());
}

}  // namespace vcl
