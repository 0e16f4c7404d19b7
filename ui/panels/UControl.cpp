/*
 * Drives the control bar in both directions. A skin action goes from SkinAction to the player for
 * the two sliders handled here, and to the host for other codes. In return, StatusTimer reads
 * player, tuner and recorder through the same host once a second and writes their state into
 * whichever controls the loaded skin has. Host() is asked anew on each pass, and both paths stop
 * when it gives null. The flag positionHeld_, set and cleared by the position slider's mouse
 * events, keeps the two directions from fighting over the thumb.
 */
#include "ui/panels/UControl.h"

#include "core/UConfigDir.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "streamengine/recording/UVCR.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UfrmMain.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"

namespace ui {

// Reads frmMain afresh in each call and doesn't check it for null itself, so it must be reached
// through Host(), which hands it out only while frmMain is set.
class TfrmControl::TMainWindowHost : public IControlBarHost {
public:
  playback::players::TRenderer* Player() override { return frmMain->Player.get(); }
  bool LivePlayer() override { return frmMain->LivePlayer() != nullptr; }
  bool TimeshiftActive() override {
    auto* live = frmMain->LivePlayer();
    return live && live->TimeshiftActive();
  }
  const core::TBaseChannel* Channel() override { return frmMain->Channel(); }
  hardware::TDVBHardware* Hardware() override { return frmMain->Hardware(); }
  bool Recording() override { return streamengine::VCR().IsRecording(); }
  std::optional<dvb::TEPGClass> RunningEvent(const core::TTuningRec& tuning) override {
    return dvb::EPGBuffer().EventAt(tuning, rtl::Clock().Now());
  }
  void DoSkinAction(int32_t code) override { frmMain->DoSkinAction(code); }
};

TfrmControl::TfrmControl(vcl::TComponent* owner) : TSkinForm(owner), mainHost_(std::make_unique<TMainWindowHost>()) {
  SetName("frmControl");
  // No room in the main window until the skin gives the bar its height.
  Height = 0;
  tmrStatus = Create<vcl::TTimer>();
  tmrStatus->SetName("tmrStatus");
  tmrStatus->SetInterval(1000);
  tmrStatus->OnTimer = [this] { StatusTimer(); };
  OnShow = [this] { FormShow(); };
  NotifySkinAction = [this](int action, std::optional<int>&) { SkinAction(action); };
  LoadBarSkin();
}

// The callbacks capture this, so they are unhooked before the members they use are destroyed.
TfrmControl::~TfrmControl() {
  NotifySkinAction = nullptr;
  OnShow = nullptr;
  tmrStatus->OnTimer = nullptr;
}

// A host given to SetHost wins, even when there is no main window.
IControlBarHost* TfrmControl::Host() {
  if (host_) return host_;
  return frmMain ? mainHost_.get() : nullptr;
}

void TfrmControl::LoadBarSkin() {
  const std::string pack = core::GetProgramFolder() + "skin.skin";
  if (!(rtl::FileExists(pack) && LoadSkinFromFile(pack, "controlbar.ini")))
    LoadSkinFromResource("DEFAULT", "SKIN", "controlbar.ini");
  SetSkinningActive(true);
  if (auto* slider = SkinControl<vcl::TControl>(kSkinPositionSlider)) {
    slider->OnMouseDown = [this](vcl::TMouseButton, vcl::TShiftState, int, int) { positionHeld_ = true; };
    slider->OnMouseUp = [this](vcl::TMouseButton, vcl::TShiftState, int, int) { positionHeld_ = false; };
  }
}

template <class T>
T* TfrmControl::SkinControl(int code) const {
  // Null covers two cases: the skin has no control with this code, or it has one of another type.
  // Callers must test the result.
  vcl::TControl* control = nullptr;
  if (FindSkinControl(code, control) != com::S_OK) return nullptr;
  return dynamic_cast<T*>(control);
}

void TfrmControl::SkinAction(int32_t code) {
  IControlBarHost* host = Host();
  if (!host) return;
  playback::players::TRenderer* player = host->Player();
  switch (code) {
    case kSkinVolumeSlider:
      if (auto* slider = SkinControl<TVxResizableSlider>(code); slider && player) player->SetVolume(slider->Position());
      break;
    case kSkinPositionSlider:
      // While the thumb is held the drag only moves it; the seek comes with the release.
      if (auto* slider = SkinControl<TVxResizableSlider>(code); slider && player && !positionHeld_)
        player->SetPosition(player->GetDuration() * slider->Position());
      break;
    default:
      host->DoSkinAction(code);
  }
}

// With the tick at zero the signal level counts as overdue, so the pass below reads it without
// waiting five seconds.
void TfrmControl::FormShow() {
  signalTick_ = 0;
  StatusTimer();
}

void TfrmControl::StatusTimer() {
  if (!Visible) return;
  IControlBarHost* host = Host();
  if (!host) return;
  playback::players::TRenderer* player = host->Player();
  if (player) {
    if (auto* volume = SkinControl<TVxResizableSlider>(kSkinVolumeSlider)) volume->SetPosition(player->GetVolume());
    double p = 0, l = 0;
    if (host->LivePlayer() && !host->TimeshiftActive()) {
      // Live TV: how far the running programme has got.
      l = 1;
      if (const core::TBaseChannel* channel = host->Channel()) {
        const auto event = host->RunningEvent(channel->Tuning);
        // Both times are in days, so the quotient is a fraction: 45 minutes into a 90 minute
        // programme gives 0.5. Without a running event p stays 0.
        if (event && event->Duration != 0) p = (rtl::Clock().Now() - event->Start) / event->Duration;
      }
    } else {
      p = player->GetPosition();
      l = player->GetDuration();
    }
    auto* position = SkinControl<TVxResizableSlider>(kSkinPositionSlider);
    // The check on l avoids a division by zero when the player reports no duration. A held or
    // dragged thumb is left alone, or each tick would pull it away from the mouse.
    if (position && !positionHeld_ && !position->IsDragging()) position->SetPosition(l > 0 ? p / l : p);
  }
  const uint64_t now = rtl::Clock().TickCount64();
  // The tick moves on only when there is hardware, so a tuner that appears later is read on the
  // next pass.
  if (now - signalTick_ > 5000 && host->Hardware()) {
    signalTick_ = now;
    if (auto* signal = SkinControl<TVxResizableSlider>(kSkinSignalSlider)) {
      signal->SetEnabled(false);
      signal->SetPosition(host->Hardware()->SignalLevel() / 100.0);
    }
  }
  if (auto* record = SkinControl<TSkinButton>(kSkinRecordButton)) {
    record->SetEnabled(player && host->LivePlayer());
    record->SetPressed(host->Recording());
  }
  if (auto* mute = SkinControl<TSkinButton>(kSkinMuteButton)) mute->SetPressed(player && player->GetVolume() < 0.05);
  auto* play = SkinControl<vcl::TControl>(kSkinPlayButton);
  auto* pause = SkinControl<vcl::TControl>(kSkinPauseButton);
  if (play && pause && player) {
    // The pair shares one place in effect: pause takes the opposite of the visibility just given
    // to play, so this order matters.
    play->SetVisible(player->State != playback::players::kStateRunning);
    pause->SetVisible(!play->Visible);
  }
}

}  // namespace ui
