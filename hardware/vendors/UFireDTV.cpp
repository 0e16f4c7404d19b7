/*
 * Each routine queries the filter itself for its property set, fills a byte block and sets one
 * property, with zeroed instance data as long as the block.
 */
#include "hardware/vendors/UFireDTV.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/HResult.h"

namespace hardware {

bool FireDTVSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = FilterPropertySet(filter);
  if (!ps) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::FIREDTV_DISEQC_SIZE);
  // The & binds before the ?:, so a Unicable step gives 1 and the rest 0xFF.
  b.Put8(0, step.Flags & dfUnicable ? 1 : 0xFF);
  b.Put8(1, 0xFF);
  b.Put8(2, 0xFF);
  b.Put8(3, 1);  // one message
  b.Put8(4, uint8_t(message.size()));
  b.PutBytes(5, message);
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_FireDTV, bda::FIREDTV_DISEQC, b.Size(), b));
}

bool FireDTVSetLNBPower(dshow::IBaseFilter* filter, bool on) {
  auto ps = FilterPropertySet(filter);
  if (!ps) return false;
  TPropertyBlock b(1);
  b.Put8(0, on ? 0x70 : 0x60);
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_FireDTV, bda::FIREDTV_LNB_POWER, 1, b));
}

com::HRESULT FireDTVSetPids(dshow::IBaseFilter* filter, uint32_t property, const std::vector<uint8_t>& block) {
  auto ps = FilterPropertySet(filter);
  if (!ps) return com::E_NOTIMPL;
  // Copies the caller's const block, since SetProperty needs one it can hand out as writable
  // memory. The layout is the caller's affair and goes through unchanged.
  TPropertyBlock b(block);
  return SetProperty(ps.Get(), bda::KSPROPSETID_FireDTV, property, b.Size(), b);
}

}  // namespace hardware
