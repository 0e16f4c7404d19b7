#pragma once
// A splitter: a thin bar aligned to a side that resizes the control aligned
// to the same side just before it, when dragged (never below MinSize, and
// leaving MinSize to the rest of the parent).
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TSplitter : public TGraphicControl {
public:
  explicit TSplitter(TComponent* owner);
  int MinSize = 30;
  TNotifyEvent OnMoved;
  // The control the splitter sizes; null when none lies next to it.
  TControl* Sized() const;

protected:
  void Paint(gdi::TCanvas& canvas) override { canvas.Target().FillRect(ClientRect(), Color); }
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;

private:
  bool Horizontal() const { return Align == TAlign::alTop || Align == TAlign::alBottom; }
  TControl* sizing_ = nullptr;
  int downAt_ = 0, startSize_ = 0;
};

}  // namespace vcl
