#pragma once
// A track bar: a thumb on a channel between Min and Max, moved by the mouse,
// the arrow keys (one line), Page Up/Down (one page), Home and End; ticks every
// Frequency positions. Vertical bars have Min at the top.
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

enum class TTrackBarOrientation { trHorizontal, trVertical };

class TTrackBar : public TCustomControl {
public:
  explicit TTrackBar(TComponent* owner);

  TTrackBarOrientation Orientation = TTrackBarOrientation::trHorizontal;
  int Frequency = 1;  // 0: no ticks
  int LineSize = 1, PageSize = 2;
  TNotifyEvent OnChange;

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Max below Min is raised to Min; Position stays inside.
  void SetRange(int min, int max);
  // Kept inside [Min, Max]; OnChange fires when it moved.
  void SetPosition(int position);
  // The tick positions, in order.
  std::vector<int> Ticks() const;
  // The thumb's rectangle, and the position a client point on the channel stands for.
  gdi::TRect ThumbRect() const;
  int PositionAt(int x, int y) const;

  bool WantsKey(win::WORD key, TShiftState) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;

private:
  bool Vertical() const { return Orientation == TTrackBarOrientation::trVertical; }
  int Length() const { return Vertical() ? Height : Width; }
  int Offset(int position) const;  // centre of the thumb along the bar
  int min_ = 0, max_ = 10, position_ = 0;
  bool dragging_ = false;
};

}  // namespace vcl
