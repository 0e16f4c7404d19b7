#pragma once
// The CI callback record the simulated TechnoTrend library takes by value in
// bdaapiOpenCI; the layout is the program's (platform/bda/VendorCiLibraries.h).
#include "platform/bda/VendorCiLibraries.h"

namespace sim::vendorlibs {

using TTCallbackPair = bda::TTCallbackPair;
using TTCallbackRecord = bda::TTCallbackRecord;
using TTSlotInfo = bda::TTSlotInfo;

}  // namespace sim::vendorlibs
