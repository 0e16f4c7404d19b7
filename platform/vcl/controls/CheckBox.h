#pragma once
// Check box: a box with a tick and a caption; a click or Space toggles it
// (through grayed when AllowGrayed).
#include "platform/vcl/controls/Button.h"

namespace vcl {

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
public:
  explicit TCheckBox(TComponent* owner);
  bool Checked = false;
  bool AllowGrayed = false;
  bool Grayed = false;  // with AllowGrayed: the third state
  THAlign Alignment = THAlign::Right;  // caption right of the box (Left: box on the right)

  TCheckBoxState State() const;
  void SetState(TCheckBoxState state);
  // Sets Checked and fires OnClick when it changed, as the platform does.
  void SetChecked(bool on);
  void Click() override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
};

}  // namespace vcl
