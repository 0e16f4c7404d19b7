#pragma once
// Tongshi tuners take the switch port as a property instead of DiSEqC.
#include "core/UTuner.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// The port of the record's DiSEqC mode (0..6; later modes fail without a call).
bool TongshiTune(dshow::IBaseFilter* filter, const core::TTuningRec& tuning);

}  // namespace hardware
