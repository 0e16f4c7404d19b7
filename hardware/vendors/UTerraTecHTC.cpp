/*
 * Sets one 32-bit property on the tuner's output pin after asking the driver about it; the input
 * and demodulator setters only choose the id and value.
 */
#include "hardware/vendors/UTerraTecHTC.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/HResult.h"

namespace hardware {

bool TerraTecHTCSetProperty(dshow::IBaseFilter* filter, uint32_t id, uint32_t value) {
  auto ps = PropertySetOf(filter, ppOutputPin);
  uint32_t support = 0;
  // The success of the query decides; the flags it returns in support are not examined, unlike in
  // SupportsSet.
  if (!ps || com::FAILED(ps->QuerySupported(bda::KSPROPSETID_TerraTecHTC, id, &support))) return false;
  // The instance repeats the request: set, id, set flag, 8 zero bytes.
  TPropertyBlock instance(32);
  // SetProperty can send only a zeroed instance, so this one is filled here and passed to Set
  // directly.
  instance.PutGUID(0, bda::KSPROPSETID_TerraTecHTC);
  instance.Put32(16, id);
  instance.Put32(20, bda::KSPROPERTY_TYPE_SET);
  TPropertyBlock data(4);
  data.Put32(0, value);
  return com::SUCCEEDED(ps->Set(bda::KSPROPSETID_TerraTecHTC, id, instance.Data(), instance.Size(), data.Data(), data.Size()));
}

bool TerraTecHTCSetInput(dshow::IBaseFilter* filter, uint32_t value) {
  return TerraTecHTCSetProperty(filter, bda::TERRATEC_INPUT, value);
}

bool TerraTecHTCSetDemodMode(dshow::IBaseFilter* filter, core::TTunerType tunerType) {
  // Cable gives 0x11, and every other tuner type 0x10.
  return TerraTecHTCSetProperty(filter, bda::TERRATEC_DEMOD_MODE, tunerType == core::ttCable ? 0x11 : 0x10);
}

}  // namespace hardware
