#pragma once
// DVBWorld DiSEqC: a device control on the handle of the tuner's receiver
// component (the second filter of the chain).
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool DVBWorldSendDiSEqC(const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain, const TDiSEqCStep& step);

}  // namespace hardware
