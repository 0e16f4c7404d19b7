/*
 * Picks the CAM module class for a device by its kind name and gives null for a name it does not
 * know.
 */
#include "hardware/UDriverCIModules.h"

#include "hardware/UBDADevice.h"
#include "hardware/UDDCIModule.h"
#include "hardware/UFireDTVCIModule.h"
#include "hardware/UTwinhanCIModule.h"

namespace hardware {

std::unique_ptr<ICIModule> MakeDriverCIModule(TBDADevice& device, std::string_view kind) {
  if (kind == "TBDACITwinhanModule") return MakeCIModule<TBDACITwinhanModule>(device);
  if (kind == "TBDACIFireDTVModule") return MakeCIModule<TBDACIFireDTVModule>(device);
  // Without a CI filter from the device, this kind also ends in null.
  if (kind == "TBDACIDigitalDevicesModule")
    if (auto filter = device.FindDDCIFilter()) return MakeCIModule<TBDACIDigitalDevicesModule>(device, filter);
  return nullptr;
}

}  // namespace hardware
