/*
 * Checks which picture a skin button shows, and how it fades there, as the mouse, the enabled
 * flag, the latch and the resting state change. A test places the button on the fixture's form,
 * gives it pictures, shows the form, then sends mouse input in form coordinates and steps the
 * clock by hand. Results are read as framebuffer pixels, so the form has to be shown before a
 * colour is checked. With auto-advance off, the number of ticks fixes the alpha expected at each
 * check.
 */
#include <gtest/gtest.h>

#include "platform/vcl/forms/Input.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace skinbutton_test {
namespace {

using ui::TSkinButton;
namespace input = vcl::input;

constexpr gdi::TColor kNormal = gdi::RGB(200, 0, 0), kHot = gdi::RGB(0, 200, 0), kDown = gdi::RGB(0, 0, 200),
                      kDisabled = gdi::RGB(120, 120, 120), kPressed = gdi::RGB(220, 220, 0),
                      kHotPressed = gdi::RGB(0, 220, 220);

// 20 x 16 with the colour key in its four corners, so the button is shaped.
gdi::Bitmap Keyed(gdi::TColor c) {
  gdi::Bitmap b(20, 16);
  b.Fill(c);
  for (int x : {0, 19})
    for (int y : {0, 15}) b.SetColor(x, y, gdi::clFuchsia);
  return b;
}

class SkinButtonTest : public SkinControlForms {
protected:
  // With all false the button has just its normal picture, so a test can see what stands in for
  // the others. The button takes its size from that picture, 20 x 16, and so covers x 10 to 29 and
  // y 10 to 25 of the form.
  TSkinButton* MakeButton(bool all = true) {
    auto* b = Place<TSkinButton>(10, 10);
    b->SetNormalImage(Keyed(kNormal));
    if (all) {
      b->SetHotImage(Keyed(kHot));
      b->SetDownImage(Keyed(kDown));
      b->SetDisabledImage(Keyed(kDisabled));
    }
    return b;
  }
  // This is pixel (10, 8) of the button, away from the keyed corners. The tests use (38, 34) as a
  // point on the form but off the button.
  gdi::TColor Centre() { return At(20, 18); }
  static constexpr int kTick = 10;
};

TEST_F(SkinButtonTest, FadesThroughEnterPressReleaseLeaveAndDisable) {
  TSkinButton* b = MakeButton();
  int clicks = 0;
  b->OnClick = [&] { ++clicks; };
  ShowForm(40, 36);
  EXPECT_EQ(Centre(), kNormal);

  input::MouseMove(*form, 20, 18);
  EXPECT_EQ(b->VisualState(), ui::vxbsHot);
  EXPECT_TRUE(b->Fading());
  Ticks(1, kTick);
  // One tick gives alpha 10: red is (200 * 256 - 200 * 10) / 256 = 192 and green 200 * 10 / 256 =
  // 7.
  EXPECT_EQ(Centre(), MixColor(kNormal, kHot, 10));
  Ticks(12, kTick);
  EXPECT_EQ(Centre(), MixColor(kNormal, kHot, 130));
  Ticks(12, kTick);
  EXPECT_TRUE(b->Fading());  // 250 after 25 ticks
  Ticks(1, kTick);
  EXPECT_FALSE(b->Fading());  // 26 ticks of 10 ms
  // The exact picture is expected once the fade has ended; a blend at alpha 255 would still give
  // green 199.
  EXPECT_EQ(Centre(), kHot);

  input::MouseDown(*form, 20, 18);
  EXPECT_EQ(b->VisualState(), ui::vxbsDown);
  Ticks(26, kTick);
  EXPECT_EQ(Centre(), kDown);
  input::MouseUp(*form, 20, 18);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->VisualState(), ui::vxbsHot);
  Ticks(26, kTick);
  EXPECT_EQ(Centre(), kHot);

  input::MouseMove(*form, 38, 34);
  EXPECT_EQ(b->VisualState(), ui::vxbsNormal);
  Ticks(5, kTick);
  // The new fade starts again at alpha 0, now from the hot picture, so five ticks give 50.
  EXPECT_EQ(Centre(), MixColor(kHot, kNormal, 50));
  Ticks(21, kTick);
  EXPECT_EQ(Centre(), kNormal);

  b->SetEnabled(false);
  EXPECT_EQ(b->VisualState(), ui::vxbsDisabled);
  Ticks(26, kTick);
  EXPECT_EQ(Centre(), kDisabled);
  input::Click(*form, 20, 18);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->VisualState(), ui::vxbsDisabled);
}

TEST_F(SkinButtonTest, WithoutEffectsAndWithoutADownPictureTheRestingPictureStaysWhileHeld) {
  TSkinButton* b = MakeButton(false);
  b->SetEffects(false);
  ShowForm(40, 36);
  input::MouseMove(*form, 20, 18);
  EXPECT_FALSE(b->Fading());
  input::MouseDown(*form, 20, 18);
  EXPECT_EQ(b->VisualState(), ui::vxbsDown);
  EXPECT_EQ(Centre(), kNormal);
  Ticks(30, kTick);
  EXPECT_EQ(Centre(), kNormal);
  input::MouseUp(*form, 20, 18);
}

TEST_F(SkinButtonTest, AFadeTowardsDownWithoutADownPictureShowsTheRestingPicture) {
  TSkinButton* b = MakeButton(false);
  b->SetHotImage(Keyed(kHot));
  ShowForm(40, 36);
  input::MouseMove(*form, 20, 18);
  Ticks(26, kTick);
  input::MouseDown(*form, 20, 18);
  Ticks(26, kTick);
  // The button showed kHot before the press, so this proves that the normal picture, not the hot
  // one, replaces a missing down picture.
  EXPECT_EQ(Centre(), kNormal);
  input::MouseUp(*form, 20, 18);
  (void)b;
}

TEST_F(SkinButtonTest, TheShapeCutsTheColourKeyAndAnEmptyPictureGivesThirtyByThirty) {
  TSkinButton* b = MakeButton();
  TSkinButton* blank = Place<TSkinButton>(50, 10);
  ShowForm(90, 50);
  EXPECT_EQ(b->Width, 20);
  EXPECT_EQ(b->Height, 16);
  ASSERT_NE(b->Shape(), nullptr);
  EXPECT_EQ(At(10, 10), kFormColor);  // a keyed corner shows the form
  EXPECT_EQ(At(11, 10), kNormal);
  int clicks = 0;
  b->OnClick = [&] { ++clicks; };
  // Form point (10, 10) is the keyed pixel (0, 0) of the button and lies outside its shape, so the
  // click misses; (11, 11) is pixel (1, 1) and hits.
  input::Click(*form, 10, 10);
  EXPECT_EQ(clicks, 0);
  input::Click(*form, 11, 11);
  EXPECT_EQ(clicks, 1);

  EXPECT_EQ(blank->Width, 30);
  EXPECT_EQ(blank->Height, 30);
  EXPECT_EQ(blank->Shape(), nullptr);
  blank->SetBounds(50, 10, 64, 12);  // a layout cannot stretch it
  EXPECT_EQ(blank->Width, 30);
  EXPECT_EQ(blank->Height, 30);
  b->SetBounds(10, 10, 40, 40);
  EXPECT_EQ(b->Width, 20);
}

TEST_F(SkinButtonTest, PressedShowsTheLatchedPictureOnlyWhenTheSkinHasOne) {
  struct Case {
    bool latchedPicture;
    gdi::TColor resting, hot;
  };
  for (const Case& c : {Case{true, kPressed, kHotPressed}, Case{false, kNormal, kHot}}) {
    SCOPED_TRACE(c.latchedPicture);
    TSkinButton* b = MakeButton();
    if (c.latchedPicture) {
      b->SetPressedImaged(Keyed(kPressed));
      b->SetHotPressedImage(Keyed(kHotPressed));
    }
    ShowForm(40, 36);
    b->SetPressed(true);
    EXPECT_EQ(Centre(), c.resting);
    input::MouseMove(*form, 20, 18);
    Ticks(26, kTick);
    EXPECT_EQ(Centre(), c.hot);
    // The pointer leaves and the fade runs out before the delete, so the next case starts with the
    // mouse off its new button, which sits in the same place.
    input::MouseMove(*form, 38, 34);
    Ticks(26, kTick);
    delete b;
  }
}

TEST_F(SkinButtonTest, StateAndUpdateState) {
  TSkinButton* b = MakeButton();
  ShowForm(40, 36);
  // Before any fade the alpha is 0: the new resting state fades in.
  b->SetState(ui::vxbsDown);
  EXPECT_TRUE(b->Fading());
  Ticks(26, kTick);
  EXPECT_EQ(Centre(), kDown);
  // After a finished fade a new state shows at once; the timer stops at its next tick.
  b->SetState(ui::vxbsNormal);
  // Red comes to 200 * 255 / 256 = 199, one short of kNormal, because the blend divides by 256.
  EXPECT_EQ(Centre(), MixColor(kDown, kNormal, 255));  // the blend at full alpha
  Ticks(1, kTick);
  EXPECT_FALSE(b->Fading());
  // The mouse does not turn a Down resting state hot.
  b->SetState(ui::vxbsDown);
  input::MouseMove(*form, 20, 18);
  EXPECT_EQ(b->VisualState(), ui::vxbsDown);
  input::MouseDown(*form, 20, 18);
  input::MouseUp(*form, 20, 18);
  // A release leaves the button Hot although its resting state is Down; UpdateState brings the
  // resting state back with the mouse still over it.
  EXPECT_EQ(b->VisualState(), ui::vxbsHot);
  b->UpdateState();
  EXPECT_EQ(b->VisualState(), ui::vxbsDown);
}

TEST_F(SkinButtonTest, CaptionsUseTheFontOfTheState) {
  TSkinButton* b = MakeButton();
  b->SetCaption("%2");  // a menu group: "View"
  b->SetUseCaption(true);
  b->Font = {gdi::TestFontName, 4, 0, gdi::DEFAULT_CHARSET, gdi::clWhite};
  b->FontHighlight = {gdi::TestFontName, 4, 0, gdi::DEFAULT_CHARSET, gdi::clBlack};
  b->SetEffects(false);
  ShowForm(40, 36);
  // "View" is 16 x 4 in the box font: centred at (2, 6) in the button.
  EXPECT_EQ(At(10 + 2, 10 + 6), gdi::clWhite);
  // The text fills columns 2 to 17, so columns 1 and 18 must keep the colour of the picture.
  EXPECT_EQ(At(10 + 1, 10 + 6), kNormal);
  EXPECT_EQ(At(10 + 18, 10 + 6), kNormal);
  input::MouseMove(*form, 20, 18);
  EXPECT_EQ(At(10 + 2, 10 + 6), gdi::clBlack);
}

TEST_F(SkinButtonTest, PicturesOfAnotherSizeAreDrawnAsFarAsTheyGo) {
  TSkinButton* b = MakeButton(false);
  b->SetHotImage(Solid(4, 3, kHot));  // smaller than the shape
  b->SetDownImage(gdi::Bitmap());
  b->SetDisabledImage(Solid(300, 200, kDisabled));
  b->SetEffects(false);
  ShowForm(40, 36);
  input::MouseMove(*form, 20, 18);
  // This is pixel (2, 1) of the button, inside the 4 x 3 picture; the centre, pixel (10, 8), is
  // outside it.
  EXPECT_EQ(At(12, 11), kHot);
  EXPECT_EQ(Centre(), kNormal);  // the rest keeps what was drawn before
  b->SetEnabled(false);
  EXPECT_EQ(Centre(), kDisabled);
  EXPECT_EQ(b->Width, 20);
}

TEST_F(SkinButtonTest, Snapshots) {
  TSkinButton* b = MakeButton();
  b->SetPressedImaged(Keyed(kPressed));
  ShowForm(40, 36);
  Shoot();  // normal
  input::MouseMove(*form, 20, 18);
  Ticks(13, kTick);
  Shoot();  // the middle of the fade to hot
  Ticks(13, kTick);
  Shoot();  // hot
  input::MouseDown(*form, 20, 18);
  Ticks(26, kTick);
  Shoot();  // down
  input::MouseUp(*form, 20, 18);
  // The pointer moves off first, so that the next shot shows the latched picture at rest and not a
  // hover state.
  input::MouseMove(*form, 38, 34);
  b->SetPressed(true);
  Ticks(26, kTick);
  Shoot();  // latched
  b->SetEnabled(false);
  Ticks(26, kTick);
  Shoot();  // disabled
  // Six shots of 40 x 36, each followed by a 2 pixel gap, make a strip of 252 x 36.
  EXPECT_TRUE(StripMatches("skin_button_states"));
}

}  // namespace
}  // namespace skinbutton_test
