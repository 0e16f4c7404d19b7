/*
 * Turns a DiSEqC step into one block, as a tone burst or as a message, and sets it on the filter's
 * property set without instance data.
 */
#include "hardware/vendors/UGenpixBDA.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

bool GenpixSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppFilter);
  if (!ps) return false;
  TPropertyBlock b(bda::GENPIX_DISEQC_SIZE);
  if (step.Flags & dfToneBurst) {
    b.Put8(44, step.Flags & dfBurstB ? 1 : 0);  // a burst alone: no length, no message
  } else {
    const auto message = StepMessage(step);
    b.Put32(40, uint32_t(message.size()));
    b.PutBytes(44, message);
    // The message has the 8 bytes from 44 to 51 before this field.
    b.Put32(52, step.Flags & dfUnicable ? 1 : 0);
  }
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Genpix, bda::GENPIX_DISEQC, 0, b));
}

}  // namespace hardware
