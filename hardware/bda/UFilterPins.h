#pragma once
// A filter's pins by direction, counted from 0 in the filter's pin order.
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// E_POINTER for a null filter; E_FAIL when there is no such pin or the pins
// cannot be enumerated.
com::HRESULT GetPinByDirection(dshow::IBaseFilter* filter, dshow::PIN_DIRECTION direction, int index,
                               com::ComPtr<dshow::IPin>& pin);
bool GetInputPin(dshow::IBaseFilter* filter, com::ComPtr<dshow::IPin>& pin, int index = 0);
bool GetOutputPin(dshow::IBaseFilter* filter, com::ComPtr<dshow::IPin>& pin, int index = 0);

}  // namespace hardware
