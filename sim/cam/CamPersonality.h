#pragma once
// A BDA tuner driver with a CI slot: the CI-access property on the tuner's
// antenna input pin reaches a TSimCam; everything else is the generic
// driver's.
#include <string>

#include "sim/cam/SimCam.h"
#include "sim/tuner/Personality.h"

namespace sim {

class TCamPersonality final : public TGenericPersonality {
public:
  explicit TCamPersonality(TSimCam& cam) : cam_(cam) {}
  com::HRESULT Answer(KsRequest& request, DeviceContext& device) override;

private:
  TSimCam& cam_;
};

// Registers the personality under a name for tuners that name it; the cam
// must outlive every device made with it.
void RegisterCamPersonality(std::string name, TSimCam& cam);

}  // namespace sim
