#pragma once
// The control bar with a stand-in main window and player, and the full-screen
// band its snapshot shows, for the headless and the X tests.
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/panels/UControl.h"

namespace ui::test {

class ControlBarPlayer : public playback::players::TRenderer {
public:
  double GetPosition() override {
    ++positionReads;
    return position;
  }
  double GetDuration() override { return duration; }
  void SetPosition(double seconds) override { seeks.push_back(seconds); }
  double position = 0, duration = 0;
  int positionReads = 0;
  std::vector<double> seeks;
};

class ControlBarHost : public ui::IControlBarHost {
public:
  playback::players::TRenderer* Player() override { return player.get(); }
  bool LivePlayer() override { return live; }
  bool TimeshiftActive() override { return timeshift; }
  const core::TBaseChannel* Channel() override { return live ? &channel : nullptr; }
  hardware::TDVBHardware* Hardware() override { return nullptr; }
  bool Recording() override { return recording; }
  std::optional<dvb::TEPGClass> RunningEvent(const core::TTuningRec&) override { return event; }
  void DoSkinAction(int32_t code) override { actions.push_back(code); }

  std::unique_ptr<ControlBarPlayer> player = std::make_unique<ControlBarPlayer>();
  bool live = false, timeshift = false, recording = false;
  core::TBaseChannel channel;
  std::optional<dvb::TEPGClass> event;
  std::vector<int32_t> actions;
};

// A 600 x 340 "screen" (the test X server is 640 x 480) with the bar as its
// bottom band.
struct ControlBarScene {
  // The programme's progress is drawn from the clock: it stands still here,
  // so a slow run draws the same bar.
  rtl::VirtualClock clock{46000.5, false};
  rtl::ScopedClock useClock{clock};

  ControlBarScene() {
    screen = std::make_unique<vcl::TForm>(nullptr);
    screen->SetColor(gdi::clBlack);
    screen->SetBounds(0, 0, 600, 340);
    bar = std::make_unique<ui::TfrmControl>(nullptr);
    bar->SetHost(&host);
    bar->SetParent(screen.get());
    bar->SetBounds(0, 340 - bar->Height, 600, bar->Height);
    // Live TV a quarter into the running programme: the record button is
    // enabled, so no button fades when the bar first shows.
    host.live = true;
    dvb::TEPGClass event;
    event.Start = rtl::Clock().Now() - 15.0 / 1440;
    event.Duration = 60.0 / 1440;
    host.event = event;
    bar->Show();
  }
  ~ControlBarScene() {
    bar.reset();
    screen.reset();
  }
  ControlBarHost host;
  std::unique_ptr<vcl::TForm> screen;
  std::unique_ptr<ui::TfrmControl> bar;
};

}  // namespace ui::test
