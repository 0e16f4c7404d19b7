#pragma once
// Radio button: checking one unchecks the other radio buttons of the same
// parent; the arrow keys move to and check the next one.
#include "platform/vcl/controls/Button.h"

namespace vcl {

class TRadioButton : public TButtonControl {
public:
  explicit TRadioButton(TComponent* owner);
  bool Checked = false;
  THAlign Alignment = THAlign::Right;

  void SetChecked(bool on);
  void Click() override;
  bool WantsKey(win::WORD key, TShiftState shift) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
};

}  // namespace vcl
