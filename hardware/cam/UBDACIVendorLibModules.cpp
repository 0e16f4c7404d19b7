/*
 * Turns a class name into the matching CAM module, taking the handles, filters and library objects
 * it needs from the tuner device. Each module is built through MakeCIModule, so its destructor
 * runs the shutdown sequence.
 */
#include "hardware/cam/UBDACIVendorLibModules.h"

#include "hardware/cam/UBDACIAnyseeModule.h"
#include "hardware/cam/UBDACIJacTekModule.h"
#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/cam/UBDACITTModule.h"
#include "hardware/bda/UBDADevice.h"

namespace hardware {

std::unique_ptr<TDVBCIModule> MakeVendorLibraryCIModule(TBDADevice& device, std::string_view kind) {
  if (kind == "TBDACITTModule") return MakeCIModule<TBDACITTModule>(device, device.TTHandle);
  if (kind == "TBDACITTModuleSingle") return MakeCIModule<TBDACITTModuleSingle>(device, device.TTHandle);
  if (kind == "TBDACIAnyseeModule") return MakeCIModule<TBDACIAnyseeModule>(device);
  if (kind == "TBDACIKNC1Module") {
    // The library object belongs to the device and is made on first use; a later module on the
    // same device gets the same one.
    if (!device.KNC) device.KNC = std::make_unique<TKNC1BDA>(device.Log);
    std::vector<dshow::IBaseFilter*> filters;
    // These are plain pointers without a reference of their own; FilterChain keeps the filters
    // alive.
    for (const auto& f : device.FilterChain) filters.push_back(f.Get());
    return MakeCIModule<TBDACIKNC1Module>(device, device.Vendor, device.Tag, device.KNC.get(), filters);
  }
  if (kind == "TBDACIJacTekModule") {
    bool failed = false;
    auto module = MakeCIModule<TBDACIJacTekModule>(device, failed);
    // The constructor reports failure through the flag; dropping the module here still runs its
    // full shutdown, and the caller gets null.
    if (failed) module.reset();
    return module;
  }
  return nullptr;
}

}  // namespace hardware
