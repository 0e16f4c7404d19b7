/*
 * Writes 4-byte values to two Realtek property sets, one for the demodulator type and one for
 * cable tuning; a filter without a property set gives false.
 */
#include "hardware/URealtek.h"

#include <string>

#include "hardware/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

namespace {

bool SetValue(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, uint32_t value) {
  TPropertyBlock b(4);
  b.Put32(0, value);
  return Succeeded(SetProperty(ps, set, id, 0, b));
}

}  // namespace

bool RealtekSetDemodType(dshow::IBaseFilter* filter, bool cable, core::TBaseLogger* log) {
  const uint32_t demodType = cable ? 2 : 0;
  if (log) log->LogText(-1, "SetRealtekCableMode", "DemodType" + std::to_string(demodType));
  auto ps = FilterPropertySet(filter);
  return ps && SetValue(ps.Get(), bda::KSPROPSETID_RealtekDemod, bda::REALTEK_DEMOD_TYPE, demodType);
}

bool RealtekTuneCable(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  if (tuning.TunerType != core::ttCable) return false;
  auto ps = FilterPropertySet(filter);
  // The modulation comes from the Polarity field. The symbol rate is written only once that
  // succeeded, multiplied by 1000: 6900 goes out as 6900000.
  return ps && SetValue(ps.Get(), bda::KSPROPSETID_RealtekCable, bda::REALTEK_MODULATION, tuning.Polarity) &&
         SetValue(ps.Get(), bda::KSPROPSETID_RealtekCable, bda::REALTEK_SYMBOL_RATE, tuning.Symbolrate * 1000);
}

}  // namespace hardware
