#pragma once
// Anysee DiSEqC on the tuner's receiver component (the second filter of the chain).
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool AnyseeSendDiSEqC(const TDiSEqCStep& step, const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain);

}  // namespace hardware
