#pragma once
// devolo tuners: the driver's own set (probe, second-generation parameters)
// and the published PID-filter properties, on the tuner's first output pin.
#include <cstdint>
#include <vector>

#include "core/UTuner.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool DevoloProbe(dshow::IBaseFilter* filter);
bool DevoloSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning);
// Maps (add) or unmaps the PIDs; E_FAIL for an empty list, E_INVALIDARG for
// more than the driver's 1024-byte block holds.
com::HRESULT DevoloSetPids(dshow::IBaseFilter* filter, const std::vector<uint32_t>& pids, bool add);

}  // namespace hardware
