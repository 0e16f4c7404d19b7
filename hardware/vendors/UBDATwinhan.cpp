/*
 * Packs LNB, antenna and DiSEqC settings into zeroed blocks and passes each with its control code
 * to the property set reached through the tuner's input pin. The DiSEqC path chooses its format by
 * the tuning record's mode: low modes reuse the LNB block and ignore the step, later ones carry
 * the step's burst or message.
 */
#include "hardware/vendors/UBDATwinhan.h"

#include "hardware/bda/UBDATuning.h"
#include "hardware/cam/UTwinhanCI.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/VendorSets.h"

namespace hardware {

namespace {

bool Control(dshow::IBaseFilter* filter, uint32_t code, TPropertyBlock& in) {
  auto ps = PropertySetOf(filter, ppInputPin);
  return ps && com::SUCCEEDED(TwinhanIoControl(ps.Get(), code, std::span<uint8_t>(in.Data(), in.Size()), {}));
}

// The LNB-setting block; oscillators and switch in kHz.
TPropertyBlock LnbBlock(bool on, uint32_t low, uint32_t high, uint32_t switchFreq) {
  TPropertyBlock b(bda::TWINHAN_LNB_SIZE);
  b.Put8(0, on ? 1 : 0);
  b.Put32(4, low);
  b.Put32(8, high);
  b.Put32(12, switchFreq);
  return b;
}

}  // namespace

bool TwinhanSetLNBPower(dshow::IBaseFilter* filter, bool on) {
  // No tuning record is at hand here, so fixed oscillators of 9.75 and 10.6 GHz with the switch at
  // 11.7 GHz fill the block.
  TPropertyBlock b = LnbBlock(on, 9750000, 10600000, 11700000);
  return Control(filter, bda::TWINHAN_LNB, b);
}

bool TwinhanSetAntennaPower(dshow::IBaseFilter* filter, bool on) {
  TPropertyBlock b(4);
  b.Put32(0, on ? 1 : 0);
  return Control(filter, bda::TWINHAN_ANTENNA, b);
}

bool TwinhanSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step, const core::TTuningRec& lastTuning) {
  const uint8_t mode = lastTuning.DiseqC;
  if (mode == 0) return false;
  if (mode <= 6) {
    const TBDATuneValues v = MakeTuneValues(lastTuning, bvTwinhan, false);
    TPropertyBlock b = LnbBlock(true, uint32_t(v.LowOsc) * 1000, uint32_t(v.HighOsc) * 1000, uint32_t(v.Switch) * 1000);
    // Modes 1 and 2 go into byte 1 unchanged, modes 3..6 into byte 17 counted from 1, so mode 5
    // writes 3.
    if (mode <= 2) b.Put8(1, mode);  // simple A/B
    else b.Put8(17, uint8_t(mode - 2));  // port 1..4
    return Control(filter, bda::TWINHAN_LNB, b);
  }
  TPropertyBlock b(bda::TWINHAN_DISEQC_SIZE);
  // A burst is sent as length 1 with a single data byte, 0xFF with dfBurstB and 0 without; the
  // payload is not read.
  if (step.Flags & dfToneBurst) {
    b.Put32(0, 1);
    if (step.Flags & dfBurstB) b.Put8(4, 0xFF);
  } else {
    const auto message = StepMessage(step);
    b.Put32(0, uint32_t(message.size()));
    b.PutBytes(4, message);
  }
  return Control(filter, bda::TWINHAN_DISEQC, b);
}

}  // namespace hardware
