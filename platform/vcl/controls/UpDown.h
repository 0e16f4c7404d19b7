#pragma once
// Up-down arrows that step a position between Min and Max; with an
// associated edit they sit at its right edge and show the position in it.
#include <functional>

#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TCustomEdit;
enum class TUDBtnType { btNext, btPrev };

class TUpDown : public TCustomControl {
public:
  explicit TUpDown(TComponent* owner);
  int Min = 0, Max = 100, Increment = 1;
  bool Wrap = false;
  bool Thousands = true;  // "1,000" in the associated edit
  std::function<void(TUDBtnType button)> OnClick;
  // Before a step: clear allow to refuse it.
  std::function<void(bool& allow)> OnChanging;

  int Position() const { return position_; }
  void SetPosition(int position);  // clamped; shown in the associate
  TCustomEdit* Associate() const { return associate_; }
  void SetAssociate(TCustomEdit* edit);
  void Step(TUDBtnType button);  // as a click on that arrow

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;

private:
  void ShowInAssociate();
  int position_ = 0;
  TCustomEdit* associate_ = nullptr;
  int pressed_ = -1;  // 0 upper, 1 lower arrow held
};

}  // namespace vcl
