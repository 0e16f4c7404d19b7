// Window features on the headless back-end: shape, opacity, staying on top,
// shadow, window state, monitors, the pointer, and moves and resizes driven
// by the program.
#include <gtest/gtest.h>

#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Input.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;

namespace {

class TwoMonitorWindows : public HeadlessForms {
protected:
  std::vector<TMonitor> Monitors() const override {
    return {{gdi::Rect(0, 0, 1920, 1080), gdi::Rect(0, 0, 1920, 1040), true},
            {gdi::Rect(1920, 0, 3200, 1024), gdi::Rect(1920, 0, 3200, 1024), false}};
  }
};

}  // namespace

TEST_F(TwoMonitorWindows, ShapedFormTakesInputAndPaintsOnlyInsideItsRegion) {
  TForm form(nullptr);
  form.SetBounds(100, 100, 200, 100);
  form.Color = clYellow;
  auto* button = form.Create<TButton>();
  button->SetParent(&form);
  button->SetBounds(0, 0, 200, 100);
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  // A rounded-off shape: the corners cut away, and a part outside the form that is dropped.
  const gdi::Region shape = gdi::Region::FromRects({gdi::Rect(10, 0, 190, 100), gdi::Rect(0, 10, 200, 90), gdi::Rect(150, 50, 400, 60)});
  form.SetWindowRegion(&shape);
  form.SetOpacity(128);
  form.SetTopmost(true);
  form.SetDropShadow(true);
  form.Show();

  const auto state = headless->State(form);
  ASSERT_TRUE(state.Shaped);
  EXPECT_EQ(state.Region.Bounds(), gdi::Rect(0, 0, 200, 100));
  EXPECT_EQ(state.Opacity, 128);
  EXPECT_TRUE(state.Topmost);
  EXPECT_TRUE(state.Shadow);
  const gdi::Bitmap& fb = form.Framebuffer();
  EXPECT_EQ(fb.GetPixel(2, 2), gdi::Pixel(0));  // a cut corner: transparent black
  EXPECT_NE(fb.GetColor(100, 50), gdi::TColor(0));
  input::Click(form, 2, 2);
  EXPECT_EQ(clicks, 0);
  input::Click(form, 100, 50);
  EXPECT_EQ(clicks, 1);
  form.SetWindowRegion(nullptr);
  EXPECT_FALSE(headless->State(form).Shaped);
  input::Click(form, 2, 2);
  EXPECT_EQ(clicks, 2);
}

TEST_F(TwoMonitorWindows, MaximiseRestoreAndTheNearestMonitor) {
  TForm form(nullptr);
  form.SetBounds(2000, 100, 300, 200);
  form.Show();
  EXPECT_FALSE(form.Monitor().Primary);
  form.SetWindowState(TWindowState::wsMaximized);
  EXPECT_EQ(gdi::Bounds(form.Left, form.Top, form.Width, form.Height), gdi::Rect(1920, 0, 3200, 1024));
  EXPECT_EQ(headless->State(form).WindowState, TWindowState::wsMaximized);
  form.SetWindowState(TWindowState::wsMinimized);
  form.SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(gdi::Bounds(form.Left, form.Top, form.Width, form.Height), gdi::Bounds(2000, 100, 300, 200));
  // Off every monitor: the nearest one.
  EXPECT_FALSE(Screen().MonitorFromRect(gdi::Bounds(5000, 10, 10, 10)).Primary);
  EXPECT_TRUE(Screen().MonitorFromPoint(-500, 2000).Primary);
}

TEST_F(TwoMonitorWindows, CursorPositionsAreKeptOnTheMonitors) {
  struct Case {
    int x, y;
    TPoint expected;
  };
  const Case cases[] = {
      {100, 100, {100, 100}},  {2500, 1000, {2500, 1000}}, {-20, 50, {0, 50}},
      {2500, 1050, {2500, 1023}}, {4000, -9, {3199, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Screen().SetCursorPos(c.x, c.y);
    EXPECT_EQ(Screen().CursorPos(), c.expected);
  }
  Screen().SetCursorPos(10, 10);
  Screen().NudgeCursor(1, 0);
  Screen().NudgeCursor(-3, -20);
  EXPECT_EQ(Screen().CursorPos(), (TPoint{8, 0}));
}

TEST_F(TwoMonitorWindows, ProgramDrivenMoveAndSizeSnapToEdges) {
  TForm form(nullptr);
  form.SetBounds(100, 100, 300, 200);
  // Within 10 pixels of the work area's left or top edge the form snaps to it.
  form.OnBoundsChanging = [&](gdi::TRect& r) {
    if (std::abs(r.Left) < 10) r = gdi::Bounds(0, r.Top, r.Width(), r.Height());
    if (std::abs(r.Top) < 10) r = gdi::Bounds(r.Left, 0, r.Width(), r.Height());
  };
  form.Show();
  input::MouseMove(form, 50, 10);
  input::MouseDown(form, 50, 10);
  form.BeginSystemMove();
  EXPECT_TRUE(form.SystemMoving());
  // The mouse goes to screen (56, 120): client coordinates of where the form is now.
  input::MouseMove(form, 56 - form.Left, 120 - form.Top, ssLeft);
  EXPECT_EQ(gdi::Bounds(form.Left, form.Top, form.Width, form.Height), gdi::Bounds(0, 110, 300, 200));
  input::MouseUp(form, 56 - form.Left, 120 - form.Top);
  EXPECT_FALSE(form.SystemMoving());

  // Resizing from the bottom-right corner; never below the least size.
  input::MouseMove(form, 299, 199);
  input::MouseDown(form, 299, 199);
  form.BeginSystemSize(TSizeEdge::BottomRight);
  input::MouseMove(form, 349, 229, ssLeft);
  EXPECT_EQ(gdi::Bounds(form.Left, form.Top, form.Width, form.Height), gdi::Bounds(0, 110, 350, 230));
  input::MouseMove(form, -500, -500, ssLeft);
  EXPECT_EQ(form.Width, 20);
  input::MouseUp(form, -500, -500);
  EXPECT_EQ(headless->State(form).Bounds, gdi::Bounds(0, 110, 20, 20));
}
