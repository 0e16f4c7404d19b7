/*
 * Sends a DiSEqC message or the LNB power state in a zeroed block of one common size, without
 * instance data; the two differ in property id and field offset.
 */
#include "hardware/vendors/UZelbo.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

namespace {
constexpr size_t kMaxMessage = 5;
}

bool ZelboSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  // Tests the step's own Length, before StepMessage could shorten it. Five bytes fill 21..25; a
  // sixth fails without a driver call.
  if (step.Length > kMaxMessage) return false;
  auto ps = PropertySetOf(filter, ppFilter);
  if (!ps) return false;
  TPropertyBlock b(bda::ZELBO_BLOCK_SIZE);
  b.PutBytes(21, StepMessage(step));  // the driver takes the length from the command
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Zelbo, bda::ZELBO_DISEQC, 0, b));
}

bool ZelboSetLNBPower(dshow::IBaseFilter* filter, bool on) {
  auto ps = PropertySetOf(filter, ppFilter);
  if (!ps) return false;
  TPropertyBlock b(bda::ZELBO_BLOCK_SIZE);
  b.Put8(17, on ? 1 : 0);
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Zelbo, bda::ZELBO_LNB_POWER, 0, b));
}

}  // namespace hardware
