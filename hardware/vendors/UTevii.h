#pragma once
// TeVii DiSEqC on the tuner's first input pin, through whichever of the
// driver's two sets it supports.
#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool TeViiSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);

}  // namespace hardware
