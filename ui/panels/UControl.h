#pragma once
// The control bar: a second skinned form (the skin's controlbar.ini) that the
// main window parents into itself as a band along its bottom edge, shown in
// full screen. It forwards its skin actions to the main window and keeps its
// controls in step with the player on its own timer. User-interface thread only.
#include <cstdint>
#include <optional>

#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/vcl/forms/Timer.h"
#include "playback/players/URenderer.h"
#include "ui/skin/UVxSkin.h"

namespace hardware {
class TDVBHardware;
}

namespace ui {

class TfrmMain;

// Skin codes the bar handles itself.
enum : int32_t {
  kSkinVolumeSlider = 12000,
  kSkinPositionSlider = 12001,
  kSkinSignalSlider = 12006,
  kSkinRecordButton = 34,
  kSkinMuteButton = 25,
  kSkinPlayButton = 92,
  kSkinPauseButton = 0,
};

// What the bar reads of the main window and asks of it.
class IControlBarHost {
public:
  virtual ~IControlBarHost() = default;
  virtual playback::players::TRenderer* Player() = 0;
  // A live player (picture from a tuner), and whether its timeshift runs.
  virtual bool LivePlayer() = 0;
  virtual bool TimeshiftActive() = 0;
  virtual const core::TBaseChannel* Channel() = 0;
  virtual hardware::TDVBHardware* Hardware() = 0;
  virtual bool Recording() = 0;
  // The event running now on a service.
  virtual std::optional<dvb::TEPGClass> RunningEvent(const core::TTuningRec& tuning) = 0;
  virtual void DoSkinAction(int32_t code) = 0;
};

class TfrmControl : public TSkinForm {
public:
  explicit TfrmControl(vcl::TComponent* owner);
  ~TfrmControl() override;

  vcl::TTimer* tmrStatus;

  // The main window (frmMain) unless a host is set; null: no main window.
  IControlBarHost* Host();
  void SetHost(IControlBarHost* host) { host_ = host; }

  // Loads the skin's control bar (the program folder's skin.skin, else the
  // built-in pack) and binds the position slider.
  void LoadBarSkin();
  void SkinAction(int32_t code);
  // One pass of the status timer; nothing while the bar is hidden.
  void StatusTimer();
  bool PositionSliderHeld() const { return positionHeld_; }

protected:
  void FormShow();

private:
  class TMainWindowHost;
  template <class T>
  T* SkinControl(int code) const;

  IControlBarHost* host_ = nullptr;
  std::unique_ptr<TMainWindowHost> mainHost_;
  bool positionHeld_ = false;
  uint64_t signalTick_ = 0;
};

}  // namespace ui
