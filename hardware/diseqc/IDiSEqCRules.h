#pragma once
// The DiSEqC, Unicable and LNB rules a tuner applies around tuning and closing.
#include <cstdint>
#include <memory>

#include "core/UTuner.h"

namespace hardware {

class TDVBHardware;
// One DiSEqC, tone-burst or Unicable command block for a back-end.
struct TDiSEqCStep;

class IDiSEqCRules {
public:
  virtual ~IDiSEqCRules() = default;
  // Whether tuning the record from the device's CurrentTuning needs DiSEqC commands.
  virtual bool NeedsDiSEqC(TDVBHardware& device, const core::TTuningRec& tuning) = 0;
  // The Unicable switch-off sent while the device closes (SlotFrequency set).
  virtual void UnicableSwitchOff(TDVBHardware& device) = 0;
};

// The rules of DiSEqC.ini and the device's DiSEqC and Unicable settings; every device starts with them.
std::unique_ptr<IDiSEqCRules> MakeDeviceDiSEqCRules();

}  // namespace hardware
