/*
 * Maps a kind name to the CAM module that works through the tuner's own driver; the Digital
 * Devices module also needs the device's CI filter, and without one the result is null.
 */
#include "hardware/cam/UDriverCIModules.h"

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDDCIModule.h"
#include "hardware/cam/UFireDTVCIModule.h"
#include "hardware/cam/UTwinhanCIModule.h"

namespace hardware {

std::unique_ptr<ICIModule> MakeDriverCIModule(TBDADevice& device, std::string_view kind) {
  if (kind == "TBDACITwinhanModule") return MakeCIModule<TBDACITwinhanModule>(device);
  if (kind == "TBDACIFireDTVModule") return MakeCIModule<TBDACIFireDTVModule>(device);
  if (kind == "TBDACIDigitalDevicesModule")
    if (auto filter = device.FindDDCIFilter()) return MakeCIModule<TBDACIDigitalDevicesModule>(device, filter);
  return nullptr;
}

}  // namespace hardware
