#pragma once
// A tuning record turned into the values BDA tuning takes: modulation,
// polarisation, FEC rate, spectral inversion and the LNB oscillators and
// switch frequency (MHz), per vendor where drivers read them differently.
#include <cstdint>

#include "core/UTuner.h"

namespace hardware {

int32_t CableModulation(uint8_t polarity);
int32_t SatPolarisation(uint8_t polarity);
int32_t InnerFecRate(uint8_t fec);
int32_t SpectralInversionValue(uint8_t inversion);
int32_t SatModulationValue(uint8_t vendor, const core::TTuningRec& t);
// The inner FEC rate, with roll-off and pilot packed in for the drivers that take them there.
int32_t SatFecValue(uint8_t vendor, const core::TTuningRec& t);

struct TBDATuneValues {
  int32_t LowOsc = 9750, Switch = 11700, HighOsc = 10600;  // MHz
  int32_t FEC = -1, Modulation = -1, Polarisation = 1, SpecInv = -1;
};

// The values for a record (already in its Unicable form where that applies);
// forceAutoModulation leaves a cable modulation open (EMPIA option).
TBDATuneValues MakeTuneValues(const core::TTuningRec& w, uint8_t vendor, bool forceAutoModulation);

}  // namespace hardware
