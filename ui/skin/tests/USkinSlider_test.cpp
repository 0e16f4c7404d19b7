/*
 * Tests a slider whose track, fill and thumb are drawn from bitmaps, by reading pixels back after
 * position changes, mouse drags and enable or disable fades. MakeSlider supplies plain coloured
 * pictures, so one pixel tells which picture was drawn there. Position is a fraction of the track
 * length, measured from the left, or from the bottom when vertical. A drag may push it outside 0
 * to 1, while the drawing stays within the control. Fades advance only through Ticks, so a test
 * must spend enough of them before it looks at the final state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vcl/forms/Input.h"
#include "ui/skin/USkinSlider.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace skinslider_test {
namespace {

using ui::TVxResizableSlider;
namespace input = vcl::input;

constexpr gdi::TColor kEmpty = gdi::RGB(40, 40, 40), kFull = gdi::RGB(250, 140, 0), kThumb = gdi::clWhite,
                      kDEmpty = gdi::RGB(90, 90, 90), kDFull = gdi::RGB(160, 160, 160);
constexpr int kLeft = 30, kTop = 10;

// 11 x 7, white, its first column in the key colour of its bottom-left pixel.
gdi::Bitmap Thumb(int w = 11, int h = 7) {
  // The key colour shows the track through column 0, so the visible part of the thumb starts one
  // pixel after its left edge.
  gdi::Bitmap b(w, h);
  b.Fill(kThumb);
  for (int y = 0; y < h; ++y) b.SetColor(0, y, gdi::clFuchsia);
  return b;
}

class SkinSliderTest : public SkinControlForms {
protected:
  // The 50 passed for the thickness is deliberately not the picture's: the control is expected to
  // take 9 from the track picture and keep only the length. With disabledLook false both disabled
  // pictures stay unset.
  TVxResizableSlider* MakeSlider(bool vertical, int length, bool disabledLook = true) {
    auto* s = Place<TVxResizableSlider>(kLeft, kTop);
    s->SetVertical(vertical);
    const int w = vertical ? 9 : 20, h = vertical ? 20 : 9;
    s->SetEmptyImage(Solid(w, h, kEmpty));
    s->SetFullImage(Solid(w, h, kFull));
    if (disabledLook) {
      s->SetDEmptyImage(Solid(w, h, kDEmpty));
      s->SetDFullImage(Solid(w, h, kDFull));
    }
    if (vertical) s->SetBounds(kLeft, kTop, 50, length);
    else s->SetBounds(kLeft, kTop, length, 50);
    return s;
  }
  // Turns slider coordinates into form coordinates. It holds only for a slider left at kLeft,
  // kTop.
  gdi::TColor S(int x, int y) { return At(kLeft + x, kTop + y); }
};

TEST_F(SkinSliderTest, FillAndThumbFollowPosition) {
  struct Case {
    bool vertical;
    double position;
    int firstFilled;  // horizontal: columns before it filled; vertical: rows from it on
    int thumbAt;      // first opaque thumb pixel is one past this (its key column)
  };
  // A horizontal thumb is centred on the fill edge and kept inside the track: 50 - 5 = 45, while
  // position 0 gives 0 instead of -5 and position 1 gives 100 - 11 = 89.
  const Case cases[] = {
      {false, 0.5, 50, 45},  // 100 wide: 50 columns, the 11-wide thumb at 45
      {false, 0.0, 0, 0},
      {false, 1.0, 100, 89},
      {false, 0.125, 12, 7},  // 12.5 rounds to even
      {false, 0.135, 14, 9},
      {true, 0.25, 75, 75},  // vertical: from the bottom, the thumb's top at the position
      {true, 1.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.position);
    TVxResizableSlider* s = MakeSlider(c.vertical, 100);
    s->SetSliderImage(c.vertical ? Thumb(9, 11) : Thumb());
    s->SetPosition(c.position);
    ShowForm(160, 130);
    if (!c.vertical) {
      EXPECT_EQ(s->Width, 100);
      EXPECT_EQ(s->Height, 9);
      // Fill is read in row 0, which the 7 pixel high thumb leaves bare, and the thumb in row 4.
      // The guards skip columns that do not exist when nothing or everything is filled.
      if (c.firstFilled > 0) { EXPECT_EQ(S(c.firstFilled - 1, 0), kFull); }
      if (c.firstFilled < 100) { EXPECT_EQ(S(c.firstFilled, 0), kEmpty); }
      EXPECT_NE(S(c.thumbAt, 4), kThumb);  // the key column lets the track through
      EXPECT_EQ(S(c.thumbAt + 1, 4), kThumb);
      EXPECT_EQ(S(c.thumbAt + 10, 4), kThumb);
      if (c.thumbAt + 11 < 100) { EXPECT_NE(S(c.thumbAt + 11, 4), kThumb); }
    } else {
      EXPECT_EQ(s->Width, 9);
      EXPECT_EQ(s->Height, 100);
      // Column 0 is the thumb's key column, so the track can be read there even where the thumb
      // lies over it.
      EXPECT_EQ(S(0, c.firstFilled), kFull);
      if (c.firstFilled > 0) { EXPECT_EQ(S(0, c.firstFilled - 1), kEmpty); }
      EXPECT_EQ(S(0, 99), c.position > 0 ? kFull : kEmpty);
      EXPECT_EQ(S(4, c.thumbAt), kThumb);
      EXPECT_EQ(S(4, c.thumbAt + 10), kThumb);
    }
    delete s;
  }
}

TEST_F(SkinSliderTest, DraggingFollowsTheMouseOutsideAndRaisesOnChangeOnMoveAndRelease) {
  TVxResizableSlider* s = MakeSlider(false, 100);
  s->SetSliderImage(Thumb());
  int changes = 0, downs = 0;
  s->OnChange = [&] { ++changes; };
  s->OnMouseDown = [&](vcl::TMouseButton, vcl::TShiftState, int, int) { ++downs; };
  ShowForm(160, 60);
  input::MouseDown(*form, kLeft + 30, kTop + 4);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(changes, 0);  // not on the press
  // The press already moves the slider, 30 / 100, although OnChange waits for the first move.
  EXPECT_DOUBLE_EQ(s->Position(), 0.3);
  EXPECT_EQ(S(29, 0), kFull);
  input::MouseMove(*form, kLeft - 20, kTop + 30, vcl::ssLeft);  // 20 pixels left of the control
  EXPECT_EQ(changes, 1);
  // Position is not clamped: -20 / 100 here and 250 / 100 further down. Only the painting is
  // limited to the track.
  EXPECT_DOUBLE_EQ(s->Position(), -0.2);
  EXPECT_EQ(S(0, 0), kEmpty);  // no fill
  EXPECT_NE(S(0, 4), kThumb);  // the thumb at x = 0, its key column first
  EXPECT_EQ(S(1, 4), kThumb);
  input::MouseMove(*form, kLeft + 250, kTop + 4, vcl::ssLeft);
  EXPECT_DOUBLE_EQ(s->Position(), 2.5);
  EXPECT_EQ(S(99, 0), kFull);
  input::MouseUp(*form, kLeft + 250, kTop + 4);
  // Two moves and the release make three. Later moves without a held button must add nothing.
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(s->IsDragging());
  input::MouseMove(*form, kLeft + 10, kTop + 4);
  EXPECT_EQ(changes, 3);
  EXPECT_DOUBLE_EQ(s->Position(), 2.5);

  // Vertical: the distance from the bottom.
  TVxResizableSlider* v = MakeSlider(true, 100);
  // Placed to the right of the first slider, which ends at column 129, so the press reaches this
  // one. Mouse row 80 then gives (100 - 80) / 100 = 0.2.
  v->SetBounds(140, 0, 9, 100);
  input::MouseDown(*form, 144, 80);
  EXPECT_DOUBLE_EQ(v->Position(), 0.2);
  input::MouseUp(*form, 144, 80);
  // Setting Position raises nothing.
  s->SetPosition(0.4);
  EXPECT_EQ(changes, 3);
}

TEST_F(SkinSliderTest, DisablingFadesToTheDisabledLook) {
  TVxResizableSlider* s = MakeSlider(false, 100);
  s->SetPosition(0.5);
  ShowForm(160, 60);
  s->SetEnabled(false);
  EXPECT_TRUE(s->Fading());
  Ticks(1, 20);
  // One tick moves the blend by 10 out of 255. Column 10 lies in the filled half and column 60 in
  // the empty half.
  EXPECT_EQ(S(10, 0), MixColor(kFull, kDFull, 10));
  EXPECT_EQ(S(60, 0), MixColor(kEmpty, kDEmpty, 10));
  // 26 ticks in total would reach 260, so the weight stops at 255 and the fade ends.
  Ticks(25, 20);
  EXPECT_FALSE(s->Fading());
  EXPECT_EQ(S(10, 0), MixColor(kFull, kDFull, 255));
  s->SetPosition(0.6);  // without a fade the disabled pictures are drawn plainly
  EXPECT_EQ(S(55, 0), kDFull);
  EXPECT_EQ(S(60, 0), kDEmpty);
  s->SetEnabled(true);
  Ticks(26, 20);
  EXPECT_FALSE(s->Fading());
  EXPECT_EQ(S(55, 0), kFull);

  // Re-enabled without Effects the normal look comes back at once.
  s->SetEffects(false);
  s->SetEnabled(false);
  EXPECT_EQ(S(55, 0), kDFull);
  s->SetEnabled(true);
  EXPECT_EQ(S(55, 0), kFull);
  EXPECT_EQ(S(60, 0), kEmpty);
  input::MouseDown(*form, kLeft + 30, kTop + 4);
  input::MouseUp(*form, kLeft + 30, kTop + 4);
  EXPECT_DOUBLE_EQ(s->Position(), 0.3);
}

TEST_F(SkinSliderTest, WithoutADisabledFullPictureTheFadeStopsAtItsFirstTick) {
  TVxResizableSlider* s = MakeSlider(false, 100, false);
  ShowForm(160, 60);
  s->SetEnabled(false);
  EXPECT_TRUE(s->Fading());
  Ticks(1, 20);
  // The fade does start, and its first tick ends it because there is no disabled picture to blend
  // towards.
  EXPECT_FALSE(s->Fading());
  input::MouseDown(*form, kLeft + 30, kTop + 4);  // disabled: no drag
  input::MouseUp(*form, kLeft + 30, kTop + 4);
  EXPECT_DOUBLE_EQ(s->Position(), 0.0);
}

TEST_F(SkinSliderTest, BadSkinPicturesStillGiveADrawnControl) {
  struct Case {
    const char* what;
    gdi::Bitmap empty, full, thumb;
    // Expected size. It hangs on the empty track picture: with none, or one of zero height, the
    // control is 30 x 30, while a missing full picture or an odd thumb leaves it 100 x 9.
    int width, height;
  };
  const Case cases[] = {
      {"no track", gdi::Bitmap(), Solid(20, 9, kFull), Thumb(), 30, 30},
      {"no full track", Solid(20, 9, kEmpty), gdi::Bitmap(), Thumb(), 100, 9},
      {"0 x 0 thumb", Solid(20, 9, kEmpty), Solid(20, 9, kFull), gdi::Bitmap(0, 0), 100, 9},
      {"thumb wider than the track", Solid(20, 9, kEmpty), Solid(20, 9, kFull), Thumb(140, 30), 100, 9},
      {"flat track", Solid(20, 0, kEmpty), Solid(20, 9, kFull), Thumb(), 30, 30},
  };
  ShowForm(160, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* s = Place<TVxResizableSlider>(kLeft, kTop);
    s->SetVertical(false);
    s->SetEmptyImage(c.empty);
    s->SetFullImage(c.full);
    s->SetSliderImage(c.thumb);
    s->SetBounds(kLeft, kTop, 100, 50);
    s->SetPartLeftOffset(40);  // caps wider than the picture are cut to it
    s->SetPartRigthOffset(-5);
    s->SetPosition(0.7);
    EXPECT_EQ(s->Width, c.width);
    EXPECT_EQ(s->Height, c.height);
    // Asking for the framebuffer makes the control paint with these pictures, once before the
    // mouse input and again after it.
    form->Framebuffer();
    input::MouseDown(*form, kLeft + 5, kTop + 4);
    input::MouseMove(*form, kLeft + 8, kTop + 4, vcl::ssLeft);
    input::MouseUp(*form, kLeft + 8, kTop + 4);
    // A division by a zero length would show up here as infinity or NaN.
    EXPECT_TRUE(std::isfinite(s->Position()));
    form->Framebuffer();
    delete s;
  }
}

TEST_F(SkinSliderTest, CapsStayUnscaled) {
  TVxResizableSlider* s = Place<TVxResizableSlider>(kLeft, kTop);
  s->SetVertical(false);
  gdi::Bitmap track(10, 4);
  track.Fill(kEmpty);
  for (int y = 0; y < 4; ++y) track.SetColor(0, y, gdi::clRed), track.SetColor(9, y, gdi::clBlue);
  s->SetEmptyImage(track);
  // The same picture serves both states, so the fill level cannot affect the colours checked
  // below.
  s->SetFullImage(track);
  s->SetPartLeftOffset(1);
  s->SetPartRigthOffset(1);
  s->SetBounds(kLeft, kTop, 60, 4);
  ShowForm(160, 60);
  EXPECT_EQ(S(0, 2), gdi::clRed);
  // The one pixel caps keep their size and the 8 columns between them stretch to 58. Scaling the
  // whole picture from 10 to 60 would make the red and blue ends 6 pixels wide and colour columns
  // 1 and 58.
  EXPECT_EQ(S(1, 2), kEmpty);
  EXPECT_EQ(S(58, 2), kEmpty);
  EXPECT_EQ(S(59, 2), gdi::clBlue);
}

TEST_F(SkinSliderTest, Snapshots) {
  ShowForm(120, 30);
  TVxResizableSlider* s = MakeSlider(false, 100);
  // Moved from kLeft, where 30 + 100 would run past the 120 pixel form.
  s->SetBounds(10, 10, 100, 9);
  gdi::Bitmap empty(20, 9), full(20, 9);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 9; ++y) {
      empty.SetColor(x, y, gdi::RGB(uint8_t(30 + y * 8), uint8_t(30 + y * 8), uint8_t(40 + x * 4)));
      full.SetColor(x, y, gdi::RGB(uint8_t(200 + y * 6), uint8_t(100 + x * 5), 20));
    }
  s->SetEmptyImage(empty);
  s->SetFullImage(full);
  s->SetSliderImage(Thumb());
  for (double p : {0.0, 0.5, 1.0}) {
    s->SetPosition(p);
    Shoot();
  }
  s->SetPosition(0.5);
  s->SetEnabled(false);
  // 13 ticks bring the blend to 130 of 255, and the next 13 complete it.
  Ticks(13, 20);
  Shoot();  // the middle of the fade
  Ticks(13, 20);
  Shoot();  // disabled
  EXPECT_TRUE(StripMatches("skin_slider_states"));
}

}  // namespace
}  // namespace skinslider_test
