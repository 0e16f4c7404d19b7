/*
 * Translates the record's DiSEqC mode into a port number and sets it as a property on the filter
 * itself.
 */
#include "hardware/vendors/UTongshi.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

bool TongshiTune(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  // Modes 1 and 2 give ports 0 and 1, modes 3..6 ports 0..3, and mode 0 all ones.
  static constexpr uint32_t kPort[] = {0xFFFFFFFF, 0, 1, 0, 1, 2, 3};
  if (tuning.DiseqC >= std::size(kPort)) return false;
  auto control = com::QueryAs<bda::IKsControl>(filter, bda::IID_IKsControl);
  if (!control) return false;
  TPropertyBlock b(4);
  b.Put32(0, kPort[tuning.DiseqC]);
  return com::SUCCEEDED(
      KsControlProperty(control.Get(), bda::KSPROPSETID_Tongshi, bda::TONGSHI_PORT, bda::KSPROPERTY_TYPE_SET, false, b));
}

}  // namespace hardware
