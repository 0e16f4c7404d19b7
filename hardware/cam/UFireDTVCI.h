#pragma once
// The FireDTV driver's CI slot through the tuner filter's own property set:
// host messages (reset, CA PMT) and the CI status. Each returns whether its
// call succeeded and never throws.
#include <cstdint>

#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

bool FireDTVResetCI(dshow::IBaseFilter* filter);
// One CA PMT with its list-management value for entry index of count; only
// for 0 < length < 1022.
bool FireDTVSendCAPMT(dshow::IBaseFilter* filter, const uint8_t* data, int32_t length, int32_t index, int32_t count);
// The status bits; after a general failure the CI is reset and asked once more; 0 when that fails too.
uint16_t FireDTVGetCIStatus(dshow::IBaseFilter* filter);
// A module is in and its application is ready.
bool FireDTVCamReady(dshow::IBaseFilter* filter);

}  // namespace hardware
