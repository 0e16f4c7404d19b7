#pragma once
// FireDTV driver properties on the tuner filter itself: DiSEqC, LNB power and
// the PID filter.
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool FireDTVSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool FireDTVSetLNBPower(dshow::IBaseFilter* filter, bool on);
// The PID-filter property with its block; E_NOTIMPL without the interface.
com::HRESULT FireDTVSetPids(dshow::IBaseFilter* filter, uint32_t property, const std::vector<uint8_t>& block);

}  // namespace hardware
