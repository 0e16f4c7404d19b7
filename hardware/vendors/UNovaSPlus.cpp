/*
 * Builds a driver-specific block from a DiSEqC step or a tuning record and hands it to the
 * property set on the tuner's input pin. The DiSEqC senders put the message at offset 0, but the
 * length and control fields sit at different offsets per driver, so the layouts are not
 * interchangeable. The way of calling differs too: the Qex pair issues its commands as a property
 * Get, QexNewSendDiSEqC as a Set with the block doubling as instance data, and the others as a Set
 * with a zeroed instance.
 */
#include "hardware/vendors/UNovaSPlus.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/rtl/Clock.h"

namespace hardware {

namespace {

constexpr uint32_t kUnicableSettleMs = 50;

// Common to NovaSendDiSEqC and DVBSkySendDiSEqC, which use the same block and differ only in the
// set's GUID.
bool SendNovaBlock(dshow::IBaseFilter* filter, const com::GUID& set, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::NOVA_DISEQC_SIZE);
  b.PutBytes(0, message);
  b.Put32(160, uint32_t(message.size()));
  b.Put32(164, 0);
  b.Put32(168, 3);
  // Only dfBurstB is told apart here; a step without it, a plain message included, gives 0.
  b.Put32(172, step.Flags & dfBurstB ? 1 : 0);
  b.Put32(176, 1);
  b.Put32(180, 3);
  b.Put32(184, step.Flags & dfLast ? 1 : 0);
  return com::SUCCEEDED(SetProperty(ps.Get(), set, bda::NOVA_DISEQC, bda::NOVA_INSTANCE_SIZE, b));
}

}  // namespace

bool NovaSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  return SendNovaBlock(filter, bda::KSPROPSETID_Nova, step);
}

bool DVBSkySendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  return SendNovaBlock(filter, bda::KSPROPSETID_DVBSky, step);
}

bool ConexantSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::CONEXANT_DISEQC_SIZE);
  b.PutBytes(0, message);
  // Here the length is a single byte at 151, not the 32-bit field at 160 that SendNovaBlock fills.
  b.Put8(151, uint8_t(message.size()));
  // Without dfBurstB this layout wants 2, where SendNovaBlock writes 0.
  b.Put32(164, step.Flags & dfBurstB ? 1 : 2);
  b.Put32(168, 3);
  b.Put32(176, step.Flags & dfLast ? 1 : 0);
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_DISEQC, bda::NOVA_INSTANCE_SIZE, b));
}

bool QexSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  if (step.Flags & dfUnicable) {
    // The driver wants to be told before a Unicable command; the message goes even when it declines.
    TPropertyBlock prepare(bda::QEX_PREPARE_SIZE);
    prepare.Put32(0, 0);
    prepare.Put32(12, 1);
    // The 50 ms wait follows only an accepted preparation, so a driver that declines costs no
    // delay.
    if (com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_UNICABLE_PREPARE, 0, prepare)))
      rtl::Clock().Sleep(kUnicableSettleMs);
  }
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::NOVA_DISEQC_SIZE);
  b.PutBytes(0, message);
  b.Put8(151, uint8_t(message.size()));
  b.Put32(168, 2);
  b.Put32(172, 3);
  b.Put32(180, step.Flags & dfLast ? 1 : 0);
  // The command travels as a Get with b as both instance and data, so the driver may write over
  // it; only the result code is used.
  return com::SUCCEEDED(GetPropertyInPlace(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_DISEQC, b));
}

bool QexSetLNBPower(dshow::IBaseFilter* filter, bool on) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  // LNB power shares property and block size with the DiSEqC command, but leaves message and
  // length zero. Field 172 is 0 here and 3 there, and 184 carries the state.
  TPropertyBlock b(bda::NOVA_DISEQC_SIZE);
  b.Put32(172, 0);
  b.Put32(184, on ? 1 : 0);
  return com::SUCCEEDED(GetPropertyInPlace(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_DISEQC, b));
}

bool QexNewSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step) {
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  const auto message = StepMessage(step);
  TPropertyBlock b(bda::QEXNEW_DISEQC_SIZE);
  b.PutBytes(0, message);
  // The length byte directly follows the message area, which spans bytes 0..9.
  b.Put8(10, uint8_t(message.size()));
  return com::SUCCEEDED(SetPropertyInPlace(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_DISEQC, b));
}

bool HauppaugeSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  // Reverses the record's roll-off index, so 0 is sent as 3 and 3 as 0; the mask keeps the index
  // inside the table.
  static constexpr uint32_t kRollOff[] = {3, 2, 1, 0};
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  // Pilot is coded 2 for on and 1 for off. If it is refused, the roll-off is not sent.
  return SetPropertyValue(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_PILOT, bda::NOVA_INSTANCE_SIZE,
                          core::GetPilot(tuning) ? 2 : 1) &&
         SetPropertyValue(ps.Get(), bda::KSPROPSETID_Nova, bda::NOVA_ROLL_OFF, bda::NOVA_INSTANCE_SIZE,
                          kRollOff[core::GetRollOff(tuning) & 3]);
}

bool GeniaTechSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning) {
  static constexpr uint32_t kRollOff[] = {2, 1, 0, 255};
  auto ps = PropertySetOf(filter, ppInputPin);
  if (!ps) return false;
  // Roll-off and pilot share one block and one call, so a single result covers both. Roll-off
  // indices 0, 1, 2 become 2, 1, 0 and index 3 becomes 255.
  TPropertyBlock b(8);
  b.Put32(0, kRollOff[core::GetRollOff(tuning) & 3]);
  b.Put32(4, core::GetPilot(tuning) ? 1 : 0);
  return com::SUCCEEDED(SetProperty(ps.Get(), bda::KSPROPSETID_Nova, bda::GENIATECH_S2, bda::NOVA_INSTANCE_SIZE, b));
}

}  // namespace hardware
