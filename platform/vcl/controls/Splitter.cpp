/*
 * Turns a drag into a new size for one neighbouring control. The press picks the control and
 * stores its size and the pointer position, each move computes the size from those stored values
 * and realigns the parent, and the release reports and ends the drag. A null sizing_ means no drag
 * is running, so moves without a press resize nothing.
 */
#include "platform/vcl/controls/Splitter.h"

#include <algorithm>

namespace vcl {

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  Align = TAlign::alLeft;
  Width = 3;
  Height = 100;
  Cursor = TCursor::crSizeWE;
  ClickOnMouseUp = false;
}

TControl* TSplitter::Sized() const {
  TWinControl* p = Parent();
  if (!p) return nullptr;
  // The nearest control on the splitter's side that touches it.
  TControl* best = nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible || c->Align != Align) continue;
    // The edges must match exactly, and if several controls touch, the last in the parent's order
    // wins.
    bool touches = false;
    switch (Align) {
      case TAlign::alLeft: touches = c->Left + c->Width == Left; break;
      case TAlign::alRight: touches = c->Left == Left + Width; break;
      case TAlign::alTop: touches = c->Top + c->Height == Top; break;
      case TAlign::alBottom: touches = c->Top == Top + Height; break;
      default: break;
    }
    if (touches) best = c;
  }
  return best;
}

void TSplitter::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  sizing_ = Sized();
  if (!sizing_) return;
  // Form coordinates stay comparable while the splitter itself moves under the pointer.
  const TPoint o = FormOrigin();
  downAt_ = Horizontal() ? o.Y + y : o.X + x;
  startSize_ = Horizontal() ? sizing_->Height : sizing_->Width;
}

void TSplitter::DoMouseMove(TShiftState s, int x, int y) {
  TGraphicControl::DoMouseMove(s, x, y);
  if (!sizing_ || !Parent()) return;
  const TPoint o = FormOrigin();
  int delta = (Horizontal() ? o.Y + y : o.X + x) - downAt_;
  if (Align == TAlign::alRight || Align == TAlign::alBottom) delta = -delta;
  const int total = Horizontal() ? Parent()->Height : Parent()->Width;
  const int others = total - (Horizontal() ? Height : Width);
  // The lower bound cannot pass the upper one even in a small parent, as std::clamp requires. With
  // a parent of 200, a splitter of 3 and MinSize 30, the size is held to 30..167.
  const int size = std::clamp(startSize_ + delta, std::min(MinSize, others), std::max(MinSize, others - MinSize));
  if (Horizontal()) sizing_->SetBounds(sizing_->Left, sizing_->Top, sizing_->Width, size);
  else sizing_->SetBounds(sizing_->Left, sizing_->Top, size, sizing_->Height);
  Parent()->AlignControls();
}

void TSplitter::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TGraphicControl::DoMouseUp(b, s, x, y);
  if (sizing_ && OnMoved) OnMoved();
  sizing_ = nullptr;
}

}  // namespace vcl
