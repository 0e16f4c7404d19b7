#pragma once
// The CI-access property of the cards the program's own CAM library drives:
// the CTRL set on the tuner filter and the BDA set on its input pin both reach
// a simulated CAM; every other call goes to the personality it wraps.
#include <memory>
#include <string>

#include "sim/cam/SimCam.h"
#include "sim/tuner/Personality.h"

namespace sim {

// The CAM must outlive every device made with the personality.
std::unique_ptr<IPersonality> MakeQexCiPersonality(TSimCam& cam, std::unique_ptr<IPersonality> inner = nullptr);
// Registers it by name (a tuner names it in BdaSpec::personality).
void RegisterQexCiPersonality(std::string name, TSimCam& cam);

}  // namespace sim
