#pragma once
// A speed button: a flat-able button that never takes the focus; with a
// GroupIndex it stays down when clicked, one down per group among its
// siblings (AllowAllUp lets the down one come up again).
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TSpeedButton : public TGraphicControl {
public:
  explicit TSpeedButton(TComponent* owner);
  int GroupIndex = 0;
  bool AllowAllUp = false, Flat = false;
  bool Down() const { return down_; }
  void SetDown(bool on);
  void Click() override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseEnter() override { hot_ = true; Invalidate(); TGraphicControl::DoMouseEnter(); }
  void DoMouseLeave() override { hot_ = false; Invalidate(); TGraphicControl::DoMouseLeave(); }

private:
  bool down_ = false, pressed_ = false, hot_ = false;
};

}  // namespace vcl
