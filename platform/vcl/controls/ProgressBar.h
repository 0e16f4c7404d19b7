#pragma once
// A progress bar: a sunken track filled with blocks up to Position.
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TProgressBar : public TWinControl {
public:
  explicit TProgressBar(TComponent* owner) : TWinControl(owner) {
    Width = 150;
    Height = 16;
  }
  int Min = 0, Max = 100, Position = 0, Step = 10;

  void SetPosition(int position);
  void SetRange(int min, int max);
  void StepIt() { SetPosition(Position + Step); }

protected:
  void Paint(gdi::TCanvas& canvas) override;
};

}  // namespace vcl
