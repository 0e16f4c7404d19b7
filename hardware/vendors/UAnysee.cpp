/*
 * Sends one DiSEqC step, message and tone burst together, as a single property block set on the
 * second filter of the chain.
 */
#include "hardware/vendors/UAnysee.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

bool AnyseeSendDiSEqC(const TDiSEqCStep& step, const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain) {
  if (filterChain.size() < 2) return false;
  auto ps = FilterPropertySet(filterChain[1].Get());
  if (!ps) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::ANYSEE_DISEQC_SIZE);
  b.PutGUID(0, bda::KSPROPSETID_Anysee);
  b.Put32(16, bda::ANYSEE_DISEQC);
  b.Put32(20, bda::KSPROPERTY_TYPE_SET);
  b.Put32(24, uint32_t(message.size()));
  b.PutBytes(28, message);
  // No burst gives 0, burst A 1 and burst B 2; dfBurstB counts only together with dfToneBurst.
  b.Put32(44, step.Flags & dfToneBurst ? (step.Flags & dfBurstB ? 2 : 1) : 0);
  return com::SUCCEEDED(SetPropertyInPlace(ps.Get(), bda::KSPROPSETID_Anysee, bda::ANYSEE_DISEQC, b));
}

}  // namespace hardware
