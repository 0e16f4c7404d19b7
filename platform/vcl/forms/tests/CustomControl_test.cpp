/*
 * Drives a custom control directly, without a form, and checks what follows from resizing,
 * invalidating, painting and mouse calls. Probe and the OnMouseDown handler write to one log, so
 * their order can be compared.
 */
#include "platform/vcl/forms/CustomControl.h"

#include <gtest/gtest.h>

namespace {

class Probe : public vcl::TCustomControl {
public:
  using vcl::TCustomControl::TCustomControl;
  std::vector<std::string> log;

protected:
  void Paint(gdi::TCanvas& canvas) override {
    log.push_back("paint");
    canvas.Brush.Color = gdi::clRed;
    canvas.FillRect(gdi::Rect(0, 0, Width, Height));
  }
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override {
    // The base call runs OnMouseDown, so "owner down" is logged before "own down"; calling it last
    // would swap them.
    vcl::TCustomControl::DoMouseDown(b, s, x, y);
    log.push_back("own down");
  }
};

}  // namespace

TEST(CustomControl, ResizeInvalidatePaintAndMouseOrder) {
  Probe c(nullptr);
  int resized = 0;
  c.OnResize = [&] { ++resized; };
  c.SetBounds(0, 0, 20, 10);
  // The size stays 20 by 10, so OnResize must not run a second time.
  c.SetBounds(5, 5, 20, 10);  // moved only
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(c.Left, 5);
  EXPECT_TRUE(c.Invalid());

  gdi::Bitmap bmp(20, 10);
  gdi::TCanvas canvas(bmp);
  c.PaintTo(canvas);
  EXPECT_FALSE(c.Invalid());
  // The last pixel of the 20 by 10 bitmap shows that the fill reached the far corner.
  EXPECT_EQ(bmp.GetColor(19, 9), gdi::clRed);
  c.Invalidate();
  EXPECT_TRUE(c.Invalid());

  vcl::TShiftState seenShift = 0;
  c.OnMouseDown = [&](vcl::TMouseButton, vcl::TShiftState s, int, int) {
    seenShift = s;
    c.log.push_back("owner down");
  };
  int moves = 0, ups = 0, dbl = 0;
  c.OnMouseMove = [&](vcl::TShiftState, int, int) { ++moves; };
  c.OnMouseUp = [&](vcl::TMouseButton, vcl::TShiftState, int, int) { ++ups; };
  c.OnDblClick = [&] { ++dbl; };
  c.MouseDown(vcl::TMouseButton::mbLeft, vcl::ssLeft | vcl::ssShift, 1, 1);
  c.MouseMove(0, 2, 2);
  c.MouseUp(vcl::TMouseButton::mbLeft, 0, 2, 2);
  c.DblClick();
  EXPECT_EQ(c.log, (std::vector<std::string>{"paint", "owner down", "own down"}));
  EXPECT_EQ(seenShift, vcl::ssLeft | vcl::ssShift);
  EXPECT_EQ(moves + ups + dbl, 3);
}
