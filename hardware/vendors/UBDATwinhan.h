#pragma once
// Twinhan LNB, antenna power and DiSEqC through the driver's tunnel.
#include "core/UTuner.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool TwinhanSetLNBPower(dshow::IBaseFilter* filter, bool on);
bool TwinhanSetAntennaPower(dshow::IBaseFilter* filter, bool on);
// Modes 1..6 as the driver's own LNB setting, later modes as raw messages;
// false for a record without DiSEqC.
bool TwinhanSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step, const core::TTuningRec& lastTuning);

}  // namespace hardware
