#pragma once
// The shell every control that paints itself grows from: bounds with a resize
// event, an invalid mark with painting onto a gdi canvas of the client area,
// mouse down/move/up and double-click with button and shift state, and the
// cursor shown over it. Headless: the back-end (or a test) sets the bounds,
// feeds the mouse and calls PaintTo while the control is invalid. A subclass
// overrides the Do* hooks and calls the base first, so the owner's handler
// runs before the control's own behaviour.
#include <cstdint>
#include <functional>

#include "platform/gdi/Canvas.h"
#include "platform/vcl/Controls.h"

namespace vcl {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = uint8_t;
enum : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };

enum class TCursor { crDefault, crArrow, crHandPoint, crIBeam, crCross, crSizeWE, crSizeNS, crHourGlass };

using TNotifyEvent = std::function<void()>;
using TMouseEvent = std::function<void(TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TShiftState shift, int x, int y)>;

class TCustomControl : public TControl {
public:
  explicit TCustomControl(TComponent* owner) : TControl(owner) {}

  void SetBounds(int left, int top, int width, int height) {
    const bool resized = width != Width || height != Height;
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    if (resized) {
      DoResize();
      Invalidate();
    }
  }
  void Invalidate() { invalid_ = true; }
  bool Invalid() const { return invalid_; }
  // Paints the client area (0, 0, Width, Height) of the canvas's bitmap.
  void PaintTo(gdi::TCanvas& canvas) {
    invalid_ = false;
    Paint(canvas);
  }

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) { DoMouseDown(button, shift, x, y); }
  void MouseMove(TShiftState shift, int x, int y) { DoMouseMove(shift, x, y); }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) { DoMouseUp(button, shift, x, y); }
  void DblClick() { DoDblClick(); }

  TCursor Cursor = TCursor::crDefault;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnDblClick, OnResize;

protected:
  virtual void Paint(gdi::TCanvas& canvas) {}
  virtual void DoResize() { if (OnResize) OnResize(); }
  virtual void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseDown) OnMouseDown(b, s, x, y); }
  virtual void DoMouseMove(TShiftState s, int x, int y) { if (OnMouseMove) OnMouseMove(s, x, y); }
  virtual void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseUp) OnMouseUp(b, s, x, y); }
  virtual void DoDblClick() { if (OnDblClick) OnDblClick(); }

private:
  bool invalid_ = true;
};

}  // namespace vcl
