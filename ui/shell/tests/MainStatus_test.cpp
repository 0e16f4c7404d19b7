// The main window's status pass each second: what it leaves alone without a
// player, when the OSD goes, the aspect factor, sliders and buttons.
#include <gtest/gtest.h>

#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"
#include "ui/shell/tests/MainWindowFixture.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"

namespace {

template <class T>
T* Skin(ui::TfrmMain* main, int code) {
  vcl::TControl* c = nullptr;
  main->FindSkinControl(code, c);
  return dynamic_cast<T*>(c);
}

class MainStatus : public MainWindowFixture {};

TEST(MainStatusAspect, FactorTable) {
  struct Case {
    uint8_t mode, code;
    float factor;
  } cases[] = {{0, 1, 1.0f},  {0, 2, 1.33f}, {0, 3, 1.55f}, {0, 4, 1.77f}, {0, 5, 2.21f}, {0, 6, 2.35f},
               {0, 0, 1.0f},  {0, 9, 1.0f},  {1, 5, 1.0f},  {2, 5, 1.33f}, {3, 0, 1.55f}, {4, 0, 1.77f},
               {5, 5, 2.35f}, {5, 0, 2.35f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ui::TfrmMain::AspectFactor(c.mode, c.code), c.factor) << int(c.mode) << " " << int(c.code);
}

TEST_F(MainStatus, NothingPlayingOnlyHidesTheSidePanel) {
  Open();
  auto* volume = Skin<ui::TVxResizableSlider>(main, 12000);
  auto* position = Skin<ui::TVxResizableSlider>(main, 12001);
  ASSERT_TRUE(volume && position);
  volume->SetPosition(0.25);
  position->SetPosition(0.75);
  main->tvChannels->SetVisible(true);
  main->SidePanelPinned = true;
  headless->SetCursorPos(main->Left + main->Width + 50, main->Top);
  for (int i = 0; i < 8; ++i) Tick();
  EXPECT_TRUE(main->tvChannels->Visible) << "pinned";
  main->SidePanelPinned = false;
  Tick();
  EXPECT_FALSE(main->tvChannels->Visible);
  EXPECT_EQ(main->tmrStatus->Tag, 0);
  EXPECT_DOUBLE_EQ(volume->Position(), 0.25);
  EXPECT_DOUBLE_EQ(position->Position(), 0.75);
  EXPECT_FALSE(playback::GetOSD()->Visible());
}

TEST_F(MainStatus, OsdOfAChannelChangeGoesAtTheSixthTickTheMiniGuideStays) {
  Open();
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  Freeze();
  ASSERT_TRUE(playback::GetOSD()->Visible());
  ASSERT_NE(main->OsdShownTick, 0u);
  // The switch's own waits moved the clock on: count from here.
  main->OsdShownTick = rtl::Clock().TickCount64();
  // Gone after 5 to 6 seconds (waits of the UI thread move the clock a little too).
  for (int i = 1; i <= 4; ++i) {
    Tick();
    EXPECT_TRUE(playback::GetOSD()->Visible()) << i;
  }
  Tick();
  Tick();
  EXPECT_FALSE(playback::GetOSD()->Visible());
  EXPECT_EQ(main->tmrStatus->Tag, 6);

  main->actMiniEPG->Execute();
  EXPECT_TRUE(playback::GetOSD()->Visible());
  main->alActions->UpdateActions();
  EXPECT_TRUE(main->actMiniEPG->Checked);
  for (int i = 0; i < 12; ++i) Tick();
  EXPECT_TRUE(playback::GetOSD()->Visible());
  main->actMiniEPG->Execute();
  EXPECT_FALSE(playback::GetOSD()->Visible());
}

TEST_F(MainStatus, ProgressFollowsTheGuideOrThePlayer) {
  Open();
  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  Freeze();
  auto* position = Skin<ui::TVxResizableSlider>(main, 12001);
  ASSERT_TRUE(position);
  // No guide data: the player's position over its length (0 here, none running).
  position->SetPosition(0.5);
  main->UpdateStatus();
  EXPECT_DOUBLE_EQ(position->Position(), main->Player->GetDuration() > 0
                                             ? main->Player->GetPosition() / main->Player->GetDuration()
                                             : main->Player->GetPosition());
  // A running event a quarter through.
  const rtl::TDateTime now = rtl::Clock().Now();
  dvb::TEPGClass ev;
  ev.ServiceKey = core::MakeServiceKey(Ch(1)->Tuning);
  ev.EventId = 7;
  ev.Title = "News";
  ev.Start = now - 15.0 / 1440;
  ev.Duration = 60.0 / 1440;
  dvb::EPGBuffer().AddEvent(ev, 4, 0, true);
  // The store keeps whole minutes.
  const auto stored = dvb::EPGBuffer().EventAt(Ch(1)->Tuning, now);
  ASSERT_TRUE(stored);
  main->UpdateStatus();
  EXPECT_NEAR(position->Position(), (now - stored->Start) / stored->Duration, 2e-3);
  EXPECT_NEAR(position->Position(), 0.25, 0.02);
  // Held by the user: left where it is.
  main->PositionSliderHeld = true;
  position->SetPosition(0.9);
  main->UpdateStatus();
  EXPECT_DOUBLE_EQ(position->Position(), 0.9);
}

TEST_F(MainStatus, MuteButtonPressedBelowFivePercentAndAspectApplied) {
  Open();
  main->PlayFile(std::string(ORV_MEDIA_FILES) + "/h264_aac.mp4");
  ASSERT_TRUE(main->Player);
  auto* mute = Skin<ui::TSkinButton>(main, 25);
  ASSERT_TRUE(mute);
  main->Player->SetVolume(0.04);
  if (main->Player->GetVolume() == 0.0 && main->Player->GetVolume() != 0.04)
    GTEST_SKIP() << "no audio renderer in this graph";
  main->UpdateStatus();
  EXPECT_TRUE(mute->Pressed());
  main->Player->SetVolume(0.5);
  main->UpdateStatus();
  EXPECT_FALSE(mute->Pressed());
  main->actCinemascope->Execute();
  EXPECT_EQ(main->AspectMode, 5);
  EXPECT_FLOAT_EQ(main->ShownAspect, 2.35f);
  main->actNoAspect->Execute();
  EXPECT_FLOAT_EQ(main->ShownAspect, 1.0f);
}

TEST_F(MainStatus, SignalLevelReadEveryFiveSeconds) {
  Open();
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  Freeze();
  std::vector<uint64_t> reads;
  uint64_t last = main->SignalTick;
  for (int i = 0; i < 14; ++i) {
    Tick();
    if (main->SignalTick != last) reads.push_back(i + 1);
    last = main->SignalTick;
  }
  // More than 5000 ms between two reads: every sixth pass of exact seconds,
  // the fifth when the UI thread's waits moved the clock on a little.
  ASSERT_GE(reads.size(), 2u);
  EXPECT_GE(reads[1] - reads[0], 5u);
  EXPECT_LE(reads[1] - reads[0], 6u);
}

}  // namespace
