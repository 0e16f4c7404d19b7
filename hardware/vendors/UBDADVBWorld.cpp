/*
 * Packs one DiSEqC step into a fixed-size block and sends it as a synchronous device control on
 * the second filter's kernel object, expecting no output.
 */
#include "hardware/vendors/UBDADVBWorld.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/HResult.h"

namespace hardware {

bool DVBWorldSendDiSEqC(const std::vector<com::ComPtr<dshow::IBaseFilter>>& filterChain, const TDiSEqCStep& step) {
  if (filterChain.size() < 2) return false;
  auto object = com::QueryAs<bda::IKsObject>(filterChain[1].Get(), bda::IID_IKsObject);
  if (!object) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::DVBWORLD_DISEQC_SIZE);
  b.PutGUID(0, bda::DVBWorldBlock);
  b.PutBytes(16, message);
  // The length has its own field behind the message area: a 4-byte message fills 16..19 and bytes
  // 20..271 stay zero.
  b.Put32(272, uint32_t(message.size()));
  return com::SUCCEEDED(bda::KsSynchronousDeviceControl(object->KsGetObjectHandle(), bda::DVBWORLD_DISEQC_CODE, b.Data(),
                                                   b.Size(), nullptr, 0, nullptr));
}

}  // namespace hardware
