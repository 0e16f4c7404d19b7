/*
 * Asks the driver which of two property sets takes the DiSEqC property, sends the message through
 * that one and then blocks the caller for 200 ms.
 */
#include "hardware/vendors/UTevii.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/rtl/Clock.h"

namespace hardware {

namespace {
constexpr uint32_t kSettleMs = 200;
constexpr uint32_t kInstanceSize = 32;
}

bool TeViiSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  const com::GUID* set = nullptr;
  // The first match wins, so a driver supporting both gets the first set. The question is asked
  // again on each call.
  for (const com::GUID* candidate : {&bda::KSPROPSETID_TeVii1, &bda::KSPROPSETID_TeVii2})
    if (SupportsSet(ps.Get(), *candidate, bda::TEVII_DISEQC)) {
      set = candidate;
      break;
    }
  if (!set) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::TEVII_DISEQC_SIZE);
  b.PutBytes(0, message);
  b.Put8(151, uint8_t(message.size()));
  b.Put32(152, step.Flags & dfLast ? 1 : 0);
  if (!com::SUCCEEDED(SetProperty(ps.Get(), *set, bda::TEVII_DISEQC, kInstanceSize, b))) return false;
  // Only an accepted command is followed by the pause; failures return at once.
  rtl::Clock().Sleep(kSettleMs);
  return true;
}

}  // namespace hardware
