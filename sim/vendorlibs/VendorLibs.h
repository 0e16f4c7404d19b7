#pragma once
// Reaching a loaded simulated vendor library's control.
#include "platform/win/Library.h"
#include "sim/vendorlibs/VendorLibControl.h"

namespace sim::vendorlibs {

// Null when the module is no simulated library.
inline ILibraryControl* ControlOf(win::HMODULE module) {
  auto control = win::GetProcAddressAs<ILibraryControl* (*)()>(module, kControlEntry);
  return control ? control() : nullptr;
}

}  // namespace sim::vendorlibs
