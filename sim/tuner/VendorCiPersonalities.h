#pragma once
// The CI side of three driver families: the FireDTV property set (host
// messages, CI status, reset), the Twinhan tunnel (control codes with
// buffers lent by token) and the Digital Devices CI filter (methods and the
// program-number property on a receiver component). Each works a scripted SimCiSlot and hands every
// other call to the personality it wraps (the generic one by default).
#include <memory>
#include <string>

#include "sim/tuner/Personality.h"
#include "sim/tuner/SimCiSlot.h"

namespace sim {

enum class VendorCi { FireDTV, Twinhan, DigitalDevices };

std::unique_ptr<IPersonality> MakeCiPersonality(VendorCi vendor, std::shared_ptr<SimCiSlot> slot,
                                                std::unique_ptr<IPersonality> inner = nullptr);

// Registers that personality by name (a tuner names it in BdaSpec::personality).
void RegisterCiPersonality(std::string name, VendorCi vendor, std::shared_ptr<SimCiSlot> slot);

}  // namespace sim
