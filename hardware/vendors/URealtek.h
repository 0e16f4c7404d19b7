#pragma once
// Realtek hybrid tuners: the demodulator type and cable tuning values on the
// tuner filter's own property sets.
#include "core/ULog.h"
#include "core/UTuner.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool RealtekSetDemodType(dshow::IBaseFilter* filter, bool cable, core::TBaseLogger* log = nullptr);
// Cable records only: the modulation index, then the symbol rate in S/s.
bool RealtekTuneCable(dshow::IBaseFilter* filter, const core::TTuningRec& tuning);

}  // namespace hardware
