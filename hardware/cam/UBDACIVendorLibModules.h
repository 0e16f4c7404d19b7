#pragma once
// The CAM modules that reach their slot through a vendor library, made by class name.
#include <memory>
#include <string_view>

#include "hardware/cam/UDVBCIModule.h"

namespace hardware {

class TBDADevice;

// Null for another kind, and for a TeVii device whose library is missing.
std::unique_ptr<TDVBCIModule> MakeVendorLibraryCIModule(TBDADevice& device, std::string_view kind);

}  // namespace hardware
