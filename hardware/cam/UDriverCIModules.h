#pragma once
// The CAM modules that reach the CI slot through the tuner driver itself
// (Twinhan tunnel, FireDTV property set and library, Digital Devices CI
// filter), made by kind name for the BDA tuner.
#include <memory>
#include <string_view>

#include "hardware/cam/ICIModule.h"
#include "hardware/tuner/UHardware.h"

namespace hardware {

class TBDADevice;

// Null when kind is none of "TBDACITwinhanModule", "TBDACIFireDTVModule",
// "TBDACIDigitalDevicesModule" (the last also when the device has no CI filter).
std::unique_ptr<ICIModule> MakeDriverCIModule(TBDADevice& device, std::string_view kind);

// A device allocated for a scan or for the guide: vendor callbacks, ticks and
// notifications do nothing.
inline bool CIIdle(const TDVBHardware& device) { return device.Usage == huScan || device.Usage == huEPG; }

}  // namespace hardware
