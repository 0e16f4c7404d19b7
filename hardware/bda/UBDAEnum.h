#pragma once
// The BDA back-end's enumerator: one device entry per network tuner and
// reception type (decided by its demodulator nodes), with the vendor, the
// defaults and the option bits a new BDA device gets, hybrid halves paired
// and KNC cards numbered.
#include <string>

#include "hardware/tuner/UDVBDevice.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// Adds the entries of every BDA tuner of the system to the registry.
void EnumerateBDATuners(TDVBDevice& registry = DVBDevices());

// Some node of the filter (at most 20 descriptors) has that function.
bool HasNodeFunction(dshow::IBaseFilter* filter, const com::GUID& function);

// Gives the entry the DeviceNr of its other half already in the registry.
void PairHybridTuner(const TDVBDevice& registry, TDeviceEntry& entry);

}  // namespace hardware
