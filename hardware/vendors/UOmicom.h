#pragma once
// Omicom DiSEqC: a property request on the tuner filter's kernel-streaming control.
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool OmicomSendDiSEqC(const TDiSEqCStep& step, const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain);

}  // namespace hardware
