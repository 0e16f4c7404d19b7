/*
 * Steps a bounded number from two stacked arrow halves and writes it into an associated edit. A
 * left press picks the upper or lower half and calls Step, which asks OnChanging, moves through
 * SetPosition and then fires OnClick. Text flows one way, from the position to the edit; nothing
 * here reads the edit back.
 */
#include "platform/vcl/controls/UpDown.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "platform/vcl/controls/Edit.h"

namespace vcl {

TUpDown::TUpDown(TComponent* owner) : TCustomControl(owner) {
  ClickOnMouseUp = false;
  Width = 17;
  Height = 21;
}

void TUpDown::SetPosition(int position) {
  // Min may be larger than Max, so the bounds are ordered first; std::clamp needs low before high.
  position = std::clamp(position, std::min(Min, Max), std::max(Min, Max));
  if (position == position_) return;
  position_ = position;
  ShowInAssociate();
}

void TUpDown::SetAssociate(TCustomEdit* edit) {
  associate_ = edit;
  if (!edit) return;
  if (edit->Parent() && edit->Parent() != Parent()) SetParent(edit->Parent());
  SetBounds(edit->Left + edit->Width, edit->Top, Width, edit->Height);
  ShowInAssociate();
}

void TUpDown::ShowInAssociate() {
  if (!associate_) return;
  const std::string digits = rtl::IntToStr(position_ < 0 ? -int64_t(position_) : position_);
  std::string text = position_ < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 becomes 1,234,567.
    // The sign is kept apart so it is not counted.
    if (Thousands && i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  associate_->SetText(text);
}

void TUpDown::Step(TUDBtnType button) {
  bool allow = true;
  if (OnChanging) OnChanging(allow);
  if (!allow) return;
  const int lo = std::min(Min, Max), hi = std::max(Min, Max);
  int next = position_ + (button == TUDBtnType::btNext ? Increment : -Increment);
  // At 98 with Increment 5 and Max 100, the step gives 100, or Min when Wrap is on.
  if (next > hi) next = Wrap ? lo : hi;
  if (next < lo) next = Wrap ? hi : lo;
  SetPosition(next);
  if (OnClick) OnClick(button);
}

void TUpDown::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  pressed_ = y < Height / 2 ? 0 : 1;
  Invalidate();
  Step(pressed_ == 0 ? TUDBtnType::btNext : TUDBtnType::btPrev);
}

void TUpDown::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseUp(b, s, x, y);
  pressed_ = -1;
  Invalidate();
}

void TUpDown::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect up = gdi::Rect(0, 0, Width, Height / 2), down = gdi::Rect(0, Height / 2, Width, Height);
  DrawButtonFace(bmp, up, pressed_ == 0, false);
  DrawButtonFace(bmp, down, pressed_ == 1, false);
  const gdi::TColor c = IsEnabled() ? clBtnText : clGrayText;
  DrawArrow(bmp, up, TArrow::Up, c);
  DrawArrow(bmp, down, TArrow::Down, c);
}

}  // namespace vcl
