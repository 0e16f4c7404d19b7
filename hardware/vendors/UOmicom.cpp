/*
 * Sends a DiSEqC message, preceded by its 32-bit length, to the first filter of the chain as a
 * property request without node data.
 */
#include "hardware/vendors/UOmicom.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

bool OmicomSendDiSEqC(const TDiSEqCStep& step, const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain) {
  // Must come before front(), which is undefined on an empty vector.
  if (filterChain.empty()) return false;
  auto control = com::QueryAs<bda::IKsControl>(filterChain.front().Get(), bda::IID_IKsControl);
  if (!control) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::OMICOM_DISEQC_SIZE);
  b.Put32(0, uint32_t(message.size()));
  b.PutBytes(4, message);
  return com::SUCCEEDED(
      KsControlProperty(control.Get(), bda::KSPROPSETID_Omicom, bda::OMICOM_DISEQC, bda::KSPROPERTY_TYPE_SET, false, b));
}

}  // namespace hardware
