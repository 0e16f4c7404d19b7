/*
 * Checks for the driver's set, sends pilot and roll-off, and maps or unmaps PIDs, all through the
 * property set of the tuner's output pin. Each call looks that interface up again, so nothing is
 * kept between calls.
 */
#include "hardware/vendors/UDevolo.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/BdaTypes.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/HResult.h"

namespace hardware {

namespace {

constexpr size_t kPidBlockMax = 1024;
constexpr uint32_t kInstanceSize = 32;
constexpr uint32_t kContentType = 1;  // what the driver expects in the map block

}  // namespace

bool DevoloProbe(dshow::IBaseFilter* filter) {
  auto ps = PropertySetOf(filter, ppOutputPin);
  // An empty ps arrives as a null pointer, which SupportsSet answers with false.
  return SupportsSet(ps.Get(), bda::KSPROPSETID_Devolo, bda::DEVOLO_PILOT);
}

bool DevoloSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  // Indexed by the record's roll-off, masked to 0..3 to stay inside the table; index 3 is sent as
  // 4.
  static constexpr uint32_t kRollOff[] = {0, 1, 2, 4};
  auto ps = PropertySetOf(filter, ppOutputPin);
  if (!ps) return false;
  // The roll-off is sent only after the pilot was accepted, so false can mean that the pilot alone
  // was set.
  return SetPropertyValue(ps.Get(), bda::KSPROPSETID_Devolo, bda::DEVOLO_PILOT, kInstanceSize,
                          core::GetPilot(tuning) ? 1 : 0) &&
         SetPropertyValue(ps.Get(), bda::KSPROPSETID_Devolo, bda::DEVOLO_ROLL_OFF, kInstanceSize,
                          kRollOff[core::GetRollOff(tuning) & 3]);
}

com::HRESULT DevoloSetPids(dshow::IBaseFilter* filter, const std::vector<uint32_t>& pids, bool add) {
  if (pids.empty()) return com::E_FAIL;
  const size_t head = add ? 8 : 4;
  // Dividing the room left, rather than multiplying the count, cannot overflow: (1024 - 8) / 4
  // allows 254 PIDs to map, (1024 - 4) / 4 allows 255 to unmap.
  if (pids.size() > (kPidBlockMax - head) / 4) return com::E_INVALIDARG;
  auto ps = PropertySetOf(filter, ppOutputPin);
  if (!ps) return com::E_NOINTERFACE;
  TPropertyBlock b(head + 4 * pids.size());
  size_t at = 0;
  if (add) b.Put32(at, kContentType), at += 4;
  b.Put32(at, uint32_t(pids.size()));
  at += 4;
  for (uint32_t pid : pids) b.Put32(at, pid), at += 4;
  return SetProperty(ps.Get(), bda::KSPROPSETID_BdaPIDFilter,
                     add ? bda::KSPROPERTY_BDA_PIDFILTER_MAP_PIDS : bda::KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS,
                     kInstanceSize, b);
}

}  // namespace hardware
