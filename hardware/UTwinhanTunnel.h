#pragma once
// The Twinhan driver's control-code tunnel: one property of the tuner's first
// input pin carries a driver control code with the addresses of its input and
// output buffers, which the driver reads and writes in place during the call.
#include <cstdint>

#include "platform/bda/KsProperty.h"

namespace hardware {

// One tunnel command; E_FAIL without a property set.
com::HRESULT TwinhanIoControl(bda::IKsPropertySet* ps, uint32_t code, const void* in, uint32_t inLength, void* out,
                              uint32_t outLength);

}  // namespace hardware
