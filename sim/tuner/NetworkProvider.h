#pragma once
// The system's network providers, by the CLSID of their network type: a
// filter whose antenna pin connects to a tuner, whose ITuner takes tuning
// spaces and tune requests of its own kind and turns a tune request into
// the tuner's node writes and a committed change set, and which registers
// transport-information filters. On connection it has the tuner create its
// pins, as the system's providers do.
#include <vector>

#include "platform/bda/BdaInterfaces.h"
#include "platform/com/ClassFactory.h"
#include "sim/tuner/World.h"

namespace sim {

// Which system providers are installed.
struct ProviderSet {
  bool cable = true, satellite = true, terrestrial = true, atsc = true;
  bool generic = true;  // the universal provider that takes every kind
};

// Class-table entries of the installed providers; they last as long as the result.
std::vector<com::TClassRegistration> RegisterNetworkProviders(ProviderSet set = {});

}  // namespace sim
