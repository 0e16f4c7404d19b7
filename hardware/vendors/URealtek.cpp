/*
 * Writes single 32-bit values to property sets queried from the filter itself, without instance
 * data. False covers a missing interface as well as a refused value.
 */
#include "hardware/vendors/URealtek.h"

#include <string>

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

bool RealtekSetDemodType(dshow::IBaseFilter* filter, bool cable, core::TBaseLogger* log) {
  const uint32_t demodType = cable ? 2 : 0;
  // Logged before the interface is looked up, so the line appears even when nothing gets set.
  if (log) log->LogText(-1, "SetRealtekCableMode", "DemodType" + std::to_string(demodType));
  auto ps = FilterPropertySet(filter);
  return ps && SetPropertyValue(ps.Get(), bda::KSPROPSETID_RealtekDemod, bda::REALTEK_DEMOD_TYPE, 0, demodType);
}

bool RealtekTuneCable(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  if (tuning.TunerType != core::ttCable) return false;
  auto ps = FilterPropertySet(filter);
  // In a cable record Polarity holds the modulation index. The symbol rate follows only if that
  // was accepted, and 6900 is sent as 6900000.
  return ps && SetPropertyValue(ps.Get(), bda::KSPROPSETID_RealtekCable, bda::REALTEK_MODULATION, 0, tuning.Polarity) &&
         SetPropertyValue(ps.Get(), bda::KSPROPSETID_RealtekCable, bda::REALTEK_SYMBOL_RATE, 0,
                                        tuning.Symbolrate * 1000);
}

}  // namespace hardware
