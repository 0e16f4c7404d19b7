// The control bar on the headless back-end, with a stand-in main window.
#include "ui/panels/UControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hardware/tuner/UHardware.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"
#include "ui/panels/tests/ControlBarScene.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"

namespace {

using ui::test::ControlBarHost;

class ControlBar : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    bar = new ui::TfrmControl(&vcl::Application());
    // The host must be set before Show, since showing runs a status pass at once and that pass
    // reads the player.
    bar->SetHost(&host);
    bar->Show();
  }
  void TearDown() override {
    // The bar goes first: it still points to the host and needs the headless set-up that the base
    // class takes down.
    delete bar;
    HeadlessForms::TearDown();
  }
  // Returns null both when the skin has no control with this code and when the control is not a
  // slider, as dynamic_cast passes a null pointer through.
  ui::TVxResizableSlider* Slider(int code) const {
    vcl::TControl* c = nullptr;
    bar->FindSkinControl(code, c);
    return dynamic_cast<ui::TVxResizableSlider*>(c);
  }

  ControlBarHost host;
  ui::TfrmControl* bar = nullptr;
};

TEST_F(ControlBar, TakesItsHeightFromTheBuiltInSkin) {
  EXPECT_EQ(bar->Name(), "frmControl");
  EXPECT_EQ(bar->SkinMode(), ui::smControlbar);
  EXPECT_GT(bar->Height, 100);  // the skin's 110 rows, laid out
  EXPECT_NE(Slider(ui::kSkinPositionSlider), nullptr);
  EXPECT_NE(Slider(ui::kSkinVolumeSlider), nullptr);
}

TEST_F(ControlBar, PositionSliderShowsShareOrPositionItselfForNoLength) {
  struct Case {
    bool live, timeshift;
    double position, duration;
    double eventStartMinutesAgo, eventMinutes;  // eventMinutes < 0: no running event
    double expected;
  };
  // A recording or file shows position by duration, 50 / 200 = 0.25. Live television ignores the
  // player and uses the running event, 15 of 60 minutes = 0.25; without an event, or with one of
  // no length, it shows 0. Timeshift counts as live but goes by the player again, 30 / 120.
  const Case cases[] = {
      {false, false, 50, 200, 0, -1, 0.25},
      {false, false, 0.4, 0, 0, -1, 0.4},  // a stream of length 0: no division
      {true, false, 99, 200, 15, 60, 0.25},
      {true, false, 99, 200, 15, 0, 0.0},  // an event without duration
      {true, false, 99, 200, 0, -1, 0.0},
      {true, true, 30, 120, 15, 60, 0.25},  // timeshift: the player's own position
  };
  for (const Case& c : cases) {
    host.live = c.live;
    host.timeshift = c.timeshift;
    host.player->position = c.position;
    host.player->duration = c.duration;
    // Cleared each round, or the event of the previous case would still count as running.
    host.event.reset();
    if (c.eventMinutes >= 0) {
      dvb::TEPGClass e;
      // Times are in days, so minutes are divided by 1440: 15 minutes are about 0.0104.
      e.Start = rtl::Clock().Now() - c.eventStartMinutesAgo / 1440.0;
      e.Duration = c.eventMinutes / 1440.0;
      host.event = e;
    }
    bar->StatusTimer();
    EXPECT_NEAR(Slider(ui::kSkinPositionSlider)->Position(), c.expected, 1e-6)
        << c.live << c.timeshift << " " << c.position << "/" << c.duration;
  }
}

TEST_F(ControlBar, OtherActionsGoToTheMainWindowAndNothingWithoutOne) {
  bar->SkinAction(11002);  // the guide's button, as on the main window
  bar->SkinAction(ui::kSkinRecordButton);
  EXPECT_EQ(host.actions, (std::vector<int32_t>{11002, ui::kSkinRecordButton}));
  bar->SetHost(nullptr);  // and no frmMain exists here
  // With no host the action is dropped and the status pass returns without touching a player, so
  // the count stays at the two from before.
  bar->SkinAction(11002);
  bar->StatusTimer();
  EXPECT_EQ(host.actions.size(), 2u);
}

TEST_F(ControlBar, DraggingThePositionSeeksOnlyOnRelease) {
  host.player->duration = 400;
  ui::TVxResizableSlider* slider = Slider(ui::kSkinPositionSlider);
  ASSERT_NE(slider, nullptr);
  // The input helpers take form coordinates, so the slider's own origin is added to the points at
  // a quarter, half and three quarters of its width.
  const vcl::TPoint at = slider->FormOrigin();
  const int y = at.Y + slider->Height / 2;
  const int x0 = at.X + slider->Width / 4, x1 = at.X + slider->Width / 2, x2 = at.X + slider->Width * 3 / 4;
  vcl::input::MouseDown(*bar, x0, y);
  EXPECT_TRUE(bar->PositionSliderHeld());
  vcl::input::MouseMove(*bar, x1, y, vcl::ssLeft);
  vcl::input::MouseMove(*bar, x2, y, vcl::ssLeft);
  bar->StatusTimer();  // the timer leaves a held thumb where the user put it
  EXPECT_TRUE(host.player->seeks.empty());
  const double dragged = slider->Position();
  EXPECT_GT(dragged, 0.6);
  vcl::input::MouseUp(*bar, x2, y);
  EXPECT_FALSE(bar->PositionSliderHeld());
  ASSERT_EQ(host.player->seeks.size(), 1u);
  // The seek target is the share times the length: a thumb at 0.75 would seek to 300 of 400.
  EXPECT_NEAR(host.player->seeks[0], 400 * slider->Position(), 1e-9);
}

TEST_F(ControlBar, HiddenBarsTimerDoesNothing) {
  host.player->position = 10;
  host.player->duration = 20;
  host.recording = true;
  bar->Hide();
  // Showing the bar in SetUp has already read the position, so the counter starts again here.
  host.player->positionReads = 0;
  bar->tmrStatus->OnTimer();
  EXPECT_EQ(host.player->positionReads, 0);
  // Still the value from the pass in SetUp, when the player had no position yet.
  EXPECT_EQ(Slider(ui::kSkinPositionSlider)->Position(), 0.0);
  bar->Show();  // showing runs one pass at once
  EXPECT_EQ(host.player->positionReads, 1);
  EXPECT_DOUBLE_EQ(Slider(ui::kSkinPositionSlider)->Position(), 0.5);
  vcl::TControl* record = nullptr;
  bar->FindSkinControl(ui::kSkinRecordButton, record);
  auto* button = dynamic_cast<ui::TSkinButton*>(record);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->Pressed());
  EXPECT_FALSE(button->Enabled);  // not a live player
}

TEST_F(ControlBar, FullScreenBandPicture) {
  ui::test::ControlBarScene scene;
  scene.screen->Show();
  win::ProcessMessages();
  // The same picture file is what the test under the X server expects on screen, so a new picture
  // changes both tests.
  EXPECT_TRUE(testing_support::MatchesSnapshot(scene.screen->Framebuffer(),
                                               std::string(UI_PANELS_TEST_DATA) + "/controlbar_fullscreen.png"));
}

}  // namespace
