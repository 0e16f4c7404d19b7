/*
 * Answers the CI-access property by handing the caller's buffer to the CAM and forwards other
 * requests to a wrapped personality. The factory and the registration below share one CAM by
 * reference, so devices made under a registered name work the same CAM.
 */
#include "sim/tuner/QexCiPersonality.h"

#include "platform/bda/CiAccess.h"

namespace sim {
namespace {

class TQexCi final : public IPersonality {
public:
  // A null inner becomes the generic personality, so Answer can forward without a check.
  TQexCi(TSimCam& cam, std::unique_ptr<IPersonality> inner)
      : cam_(cam), inner_(inner ? std::move(inner) : std::make_unique<TGenericPersonality>()) {}

  com::HRESULT Answer(KsRequest& r, DeviceContext& d) override {
    const bool onFilter = r.target == KsTarget::Filter && r.set == bda::KSPROPSETID_CtrlCiAccess &&
                          r.id == bda::KSPROPERTY_CTRL_CI_ACCESS;
    // Each set counts only on its own target: the BDA set sent to the filter goes to inner_.
    const bool onPin = r.target == KsTarget::InputPin && r.set == bda::KSPROPSETID_BdaCiAccess &&
                       r.id == bda::KSPROPERTY_BDA_CI_ACCESS;
    if (!onFilter && !onPin) return inner_->Answer(r, d);
    switch (r.kind) {
      case KsKind::QuerySupported:
        r.support = bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
        return com::S_OK;
      case KsKind::Set:
        return cam_.Access(true, r.data.data(), uint32_t(r.data.size()));
      case KsKind::Get: {
        const com::HRESULT hr = cam_.Access(false, r.data.data(), uint32_t(r.data.size()));
        // The CAM works on the buffer in place, so success reports its whole size and failure
        // none.
        r.returned = com::SUCCEEDED(hr) ? uint32_t(r.data.size()) : 0;
        return hr;
      }
      default:
        return com::E_PROP_ID_UNSUPPORTED;
    }
  }

private:
  TSimCam& cam_;
  std::unique_ptr<IPersonality> inner_;
};

}  // namespace

std::unique_ptr<IPersonality> MakeQexCiPersonality(TSimCam& cam, std::unique_ptr<IPersonality> inner) {
  return std::make_unique<TQexCi>(cam, std::move(inner));
}

void RegisterQexCiPersonality(std::string name, TSimCam& cam) {
  RegisterPersonality(std::move(name), "", [&cam] { return MakeQexCiPersonality(cam); });
}

}  // namespace sim
