/*
 * Checks one radio button among its siblings from a click, a call or an arrow key, and all three
 * routes end in SetChecked. It stores the new state first, clears the siblings, then runs the
 * inherited Click. Unchecking stops before that step, so the nested calls don't spread.
 */
#include "platform/vcl/controls/RadioButton.h"

#include <algorithm>
#include <vector>

#include "platform/vcl/controls/ButtonPainting.h"

namespace vcl {

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  ParentColor = true;
  Width = 113;
  Height = 17;
}

void TRadioButton::SetChecked(bool on) {
  if (on == Checked) return;
  Checked = on;
  Invalidate();
  if (!on) return;
  if (Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
        other->SetChecked(false);
  TButtonControl::Click();
}

void TRadioButton::Click() {
  if (!Checked) SetChecked(true);
}

bool TRadioButton::WantsKey(win::WORD key, TShiftState) const {
  return key == win::VK_LEFT || key == win::VK_RIGHT || key == win::VK_UP || key == win::VK_DOWN;
}

void TRadioButton::DoKeyDown(win::WORD& key, TShiftState s) {
  TButtonControl::DoKeyDown(key, s);
  if (!WantsKey(key, s) || !Parent()) return;
  std::vector<TRadioButton*> group;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r->CanFocus()) group.push_back(r);
  auto it = std::find(group.begin(), group.end(), this);
  // A lone button, or one that cannot take the focus itself, leaves the key untouched.
  if (group.size() < 2 || it == group.end()) return;
  const bool forward = key == win::VK_RIGHT || key == win::VK_DOWN;
  // Adding size - 1 steps back without going below zero: with three buttons, Up at index 0 gives
  // (0 + 2) % 3 = 2.
  const size_t i = (size_t(it - group.begin()) + (forward ? 1 : group.size() - 1)) % group.size();
  key = 0;
  group[i]->SetFocus();
  group[i]->SetChecked(true);
}

void TRadioButton::Paint(gdi::TCanvas& canvas) {
  PaintMarkAndCaption(*this, canvas.Target(), Alignment, Focused(),
                      [&](gdi::Bitmap& bmp, int x, int y) { DrawRadio(bmp, x, y, Checked, IsEnabled()); });
}

}  // namespace vcl
