#pragma once
// Digital Devices tuners: node requests on the kernel-streaming control of the
// tuner's input pin.
#include <cstdint>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/bda/KsProperty.h"

namespace hardware {

// The driver answers its probe (with neither of its first two values all ones).
bool DigitalDevicesProbe(bda::IKsControl* control);
bool DigitalDevicesSendDiSEqC(const TDiSEqCStep& step, bda::IKsControl* control);
bool DigitalDevicesEnableDiSEqC(uint8_t value, bda::IKsControl* control);

}  // namespace hardware
