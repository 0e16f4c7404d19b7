#pragma once
// What the tuner asks of its CAM module: the channels it descrambles follow the
// tuner's retunes and its users.
#include "core/UTuner.h"

namespace hardware {

class ICIModule {
public:
  virtual ~ICIModule() = default;
  // Forget every channel (the tuner left the transponder).
  virtual void ClearChannels() = 0;
  // Descramble this service (too).
  virtual bool UpdateChannel(const core::TTuningRec& tuning) = 0;
  // A user stopped watching or recording this service; true when its entry went.
  virtual bool RemoveChannel(const core::TTuningRec& tuning) = 0;
  // The tuner is about to close its device.
  virtual void DeviceClosing() {}
};

}  // namespace hardware
