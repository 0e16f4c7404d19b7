#pragma once
// TerraTec hybrid tuners (and EMPIA-based ones): input and demodulator mode
// properties on the tuner's first output pin.
#include <cstdint>

#include "core/UTuner.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// Only once the driver says it knows the property.
bool TerraTecHTCSetProperty(dshow::IBaseFilter* filter, uint32_t id, uint32_t value);
// 2 normal, 3 inverted spectrum, 1 for EMPIA devices.
bool TerraTecHTCSetInput(dshow::IBaseFilter* filter, uint32_t value);
bool TerraTecHTCSetDemodMode(dshow::IBaseFilter* filter, core::TTunerType tunerType);

}  // namespace hardware
