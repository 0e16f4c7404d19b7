#pragma once
// What the timer scheduler needs of the main window and of its live-TV player.
// Both live above the stream engine; they implement these interfaces and hand
// them to the scheduler (TVCR::SetMainWindow).
#include <string>

#include "platform/win/Messages.h"

namespace core {
class TBaseChannel;
}
namespace hardware {
class TDVBHardware;
}

namespace streamengine {

// The current player as the scheduler sees it.
class IVCRPlayer {
public:
  virtual ~IVCRPlayer() = default;
  // The player shows live TV (rather than a file).
  virtual bool IsLiveTV() const = 0;
  virtual bool TimeshiftActive() = 0;
  // With false: stop writing and reading the timeshift file and play live again.
  virtual void SetTimeshift(bool on) = 0;
};

class IVCRMainWindow {
public:
  virtual ~IVCRMainWindow() = default;
  // The tuner held for live TV, or null.
  virtual hardware::TDVBHardware* Hardware() = 0;
  // The current player, or null when nothing plays.
  virtual IVCRPlayer* Renderer() = 0;
  // The window's own copy of the channel on screen, or null.
  virtual const core::TBaseChannel* Channel() = 0;
  // Starts live TV on the channel; true when it now plays.
  virtual bool PlayChannel(core::TBaseChannel* channel, bool remember) = 0;
  // Stops playback; with release the live-TV tuner is given back.
  virtual void StopVideo(bool release) = 0;
  // Receiver of DVBN_RECORDING_ENDED.
  virtual win::HWND Handle() = 0;
  // A message box owned by the main window.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // The program is closing down.
  virtual bool Terminating() = 0;
};

}  // namespace streamengine
