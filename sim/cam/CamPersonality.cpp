/*
 * Routes CI-access property requests on the input pin to the simulated CAM, which works directly
 * on the request's own buffer, and leaves other requests to the generic driver.
 */
#include "sim/cam/CamPersonality.h"

#include <memory>

#include "platform/bda/CiAccess.h"

namespace sim {

com::HRESULT TCamPersonality::Answer(KsRequest& r, DeviceContext& device) {
  if (r.set != bda::KSPROPSETID_BdaCiAccess || r.target != KsTarget::InputPin)
    return TGenericPersonality::Answer(r, device);
  // Other ids in this set are refused here, not passed to the generic driver.
  if (r.id != bda::KSPROPERTY_BDA_CI_ACCESS) return com::E_PROP_ID_UNSUPPORTED;
  switch (r.kind) {
    case KsKind::QuerySupported:
      if (cam_.Faults().unsupported) return com::E_PROP_ID_UNSUPPORTED;
      r.support = bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
      return com::S_OK;
    case KsKind::Set:
    case KsKind::Get: {
      const bool set = r.kind == KsKind::Set;
      const com::HRESULT hr = cam_.Access(set, r.data.data(), uint32_t(r.data.size()));
      // A Set has nothing to hand back, and a failed Get leaves the returned size untouched.
      if (!set && com::SUCCEEDED(hr)) r.returned = uint32_t(r.data.size());
      return hr;
    }
    default:
      return com::E_PROP_ID_UNSUPPORTED;
  }
}

void RegisterCamPersonality(std::string name, TSimCam& cam) {
  RegisterPersonality(std::move(name), "", [&cam] { return std::make_unique<TCamPersonality>(cam); });
}

}  // namespace sim
