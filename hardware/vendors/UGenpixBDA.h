#pragma once
// Genpix DiSEqC on the tuner filter's property set.
#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool GenpixSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);

}  // namespace hardware
