/*
 * Derives one state from the public Checked and Grayed flags and steps it on each click. Click
 * chooses the next state, and SetState stores it, repaints and reports it through the base class
 * click.
 */
#include "platform/vcl/controls/CheckBox.h"

#include "platform/vcl/controls/ButtonPainting.h"

namespace vcl {

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) {
  ParentColor = true;
  Width = 97;
  Height = 17;
}

TCheckBoxState TCheckBox::State() const {
  // Grayed counts only together with AllowGrayed; without it the box shows plain Checked.
  if (AllowGrayed && Grayed) return TCheckBoxState::cbGrayed;
  return Checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked;
}

void TCheckBox::SetState(TCheckBoxState state) {
  if (state == State()) return;
  Grayed = state == TCheckBoxState::cbGrayed;
  Checked = state == TCheckBoxState::cbChecked;
  Invalidate();
  // Names the base class on purpose: the overridden Click would step the state again and call back
  // into SetState.
  TButtonControl::Click();
}

void TCheckBox::SetChecked(bool on) {
  // A grayed box has Checked false, so the Grayed test lets SetChecked(false) still take it out of
  // the third state.
  if (on == Checked && !Grayed) return;
  SetState(on ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

void TCheckBox::Click() {
  switch (State()) {
    case TCheckBoxState::cbUnchecked: SetState(TCheckBoxState::cbChecked); break;
    case TCheckBoxState::cbChecked:
      SetState(AllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbUnchecked);
      break;
    case TCheckBoxState::cbGrayed: SetState(TCheckBoxState::cbUnchecked); break;
  }
}

void TCheckBox::Paint(gdi::TCanvas& canvas) {
  const TCheckState s = State() == TCheckBoxState::cbChecked  ? TCheckState::Checked
                        : State() == TCheckBoxState::cbGrayed ? TCheckState::Grayed
                                                              : TCheckState::Unchecked;
  PaintMarkAndCaption(*this, canvas.Target(), Alignment, Focused(),
                      [&](gdi::Bitmap& bmp, int x, int y) { DrawCheckBox(bmp, x, y, s, IsEnabled()); });
}

}  // namespace vcl
