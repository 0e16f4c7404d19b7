#pragma once
// Zelbo tuners: DiSEqC and LNB power on the tuner filter's property set.
#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// Messages of up to 5 bytes; longer ones fail without a call.
bool ZelboSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool ZelboSetLNBPower(dshow::IBaseFilter* filter, bool on);

}  // namespace hardware
