/*
 * Decides whether a tuning record needs DiSEqC commands, then builds and sends them through the
 * tuner interface. SwitchLNB chooses the command from the record's mode, and sends go through
 * SendDiSEqCRepeated, which applies the device's repeat count. MakeUnicableTuning does not send;
 * it rewrites a record to mode 15, and passing that result to SwitchLNB sends its packed value.
 * Several paths sleep after sending, so these calls block their caller.
 */
#include "hardware/diseqc/UDiSEqCTuner.h"

#include <cstdlib>

#include "platform/rtl/Clock.h"

namespace hardware {

namespace {

constexpr uint8_t ModeNone = 0;
constexpr uint8_t ModeStoredPosition = 7;
constexpr uint8_t ModeUsals = 8;
constexpr uint8_t ModeSequence = 9;
constexpr uint8_t ModeUnicable = 15;

bool IsCommittedSwitch(const TDiSEqCStep& s) {
  // The length test guarantees that a data byte exists at index 3, which callers then modify.
  return s.Length >= 4 && (s.Payload[1] & 0xF0) == 0x10 && s.Payload[2] == 0x38;
}

// Band and polarisation bits of a committed-switch data byte.
uint8_t BandPolarityBits(const core::TTuningRec& t) {
  // Band 1 sets bit 0 and polarity 0 sets bit 1, so band 1 with polarity 0 gives 3.
  return uint8_t((t.LNBSelection == 1 ? 1 : 0) | (t.Polarity == 0 ? 2 : 0));
}

TDiSEqCStep UnicableStep(const IDiSEqCTuner& tuner) {
  if (!tuner.UseUnicablePIN()) return UnicableTemplate();
  TDiSEqCStep s = UnicablePinTemplate();
  // The PIN form is one byte longer. Callers fill bytes 3 and 4 the same way in both forms.
  s.Payload[5] = tuner.UnicablePIN();
  return s;
}

}  // namespace

bool NeedsDiSEqC(const IDiSEqCTuner& tuner, const core::TTuningRec& r, const TDiSEqCIni& ini) {
  if (r.TunerType != core::ttSatellite || tuner.DiSEqCCount() <= 0) return false;
  // Tested before the mode, so a device with a user band needs a command on each satellite tune,
  // even for mode 0.
  if (tuner.SlotFrequency() != 0) return true;
  if (r.DiseqC == ModeNone) return false;
  const core::TTuningRec& c = tuner.CurrentTuning();
  if (r.DiseqC != c.DiseqC) return true;
  // DiSEqCValue is compared only in modes 7 to 9, so a different value in another mode does not
  // trigger commands here.
  if (r.DiseqC >= ModeStoredPosition && r.DiseqC <= ModeSequence && r.DiSEqCValue != c.DiSEqCValue) return true;
  if (r.Polarity == c.Polarity && r.LNBSelection == c.LNBSelection) return false;
  if (r.DiseqC >= 3 && r.DiseqC <= 6) return true;
  return r.DiseqC == ModeSequence && DiSEqCCommandHasBraces(r.DiSEqCValue, ini);
}

bool SendDiSEqCRepeated(IDiSEqCTuner& tuner, const TDiSEqCStep& step) {
  const int32_t count = tuner.DiSEqCCount();
  bool ok = false;
  for (int32_t i = 0; i < count; ++i) {
    TDiSEqCStep copy = step;
    // The flag is only removed, never added: a step that arrives without dfLast goes out without
    // it on the last send too.
    if (i + 1 < count) copy.Flags &= uint8_t(~dfLast);
    ok = tuner.SendDiSEqCCommand(copy);
    if (!ok) break;
  }
  return ok;
}

bool SendDiSEqCSequence(IDiSEqCTuner& tuner, const core::TTuningRec& r, const TDiSEqCIni& ini) {
  TDiSEqCSequence seq;
  GetDiSEqCSequence(r.DiSEqCValue, seq, ini);
  bool ok = false;
  for (TDiSEqCStep step : seq) {
    if (step.IsPause()) {
      // A pause leaves ok alone, so a sequence of pauses only returns false, and a trailing pause
      // keeps the last send's result.
      rtl::Clock().Sleep(step.PauseMs());
      continue;
    }
    if (IsCommittedSwitch(step)) {
      // With polarity 0 and band 1, {E0 10 38 F4} goes out with F7.
      if (step.Flags & dfBandPolarity) step.Payload[3] = uint8_t((step.Payload[3] & ~3) | BandPolarityBits(r));
      if (step.Payload[3] & 0x04) step.Flags |= dfBurstB;
    }
    ok = SendDiSEqCRepeated(tuner, step);
    if (!ok) break;
  }
  return ok;
}

bool SwitchLNB(IDiSEqCTuner& tuner, const core::TTuningRec& r, const TDiSEqCIni& ini) {
  const uint8_t mode = r.DiseqC;
  TDiSEqCStep step;
  if (mode >= 1 && mode <= 6) {
    static constexpr uint8_t offset[7] = {0, 0, 4, 0, 4, 8, 12};
    step = CommittedSwitchTemplate();
    // The offset sets the position bits and the low two bits come from the record: mode 4 with
    // band 1 and polarity 1 gives F0 + 4 + 1 = F5.
    step.Payload[3] = uint8_t(0xF0 + offset[mode] + BandPolarityBits(r));
    if (mode <= 2) step.Flags |= dfToneBurst;
    if (step.Payload[3] & 0x04) step.Flags |= dfBurstB;
    step.Flags |= dfCommitted;
  } else if (mode == ModeStoredPosition) {
    step = StoredPositionTemplate();
    step.Payload[3] = uint8_t(r.DiSEqCValue & 0xFF);
  } else if (mode == ModeUsals) {
    step = GotoAngularTemplate();
    if (!ComputeUsalsAngle(r.DiSEqCValue, step, ini.Site())) return false;
  } else if (mode == ModeSequence) {
    return SendDiSEqCSequence(tuner, r, ini);
  } else if (mode == ModeUnicable) {
    step = UnicableStep(tuner);
    step.Payload[3] = uint8_t(r.DiSEqCValue >> 8);
    step.Payload[4] = uint8_t(r.DiSEqCValue & 0xFF);
    const bool ok = SendDiSEqCRepeated(tuner, step);
    // This wait runs even when the send failed, unlike the settle wait at the end.
    rtl::Clock().Sleep(10);
    return ok;
  } else {
    return false;  // 0 and 10..14: nothing to send
  }
  if (!SendDiSEqCRepeated(tuner, step)) return false;
  rtl::Clock().Sleep(100);  // let the switch or motor settle before tuning
  return true;
}

bool MakeUnicableTuning(const IDiSEqCTuner& tuner, const core::TTuningRec& r, core::TTuningRec& out) {
  const int64_t f = tuner.SlotFrequency();
  const uint8_t slot = tuner.Slot();
  // Both operands are widened first, because an unsigned difference would wrap when the LNB
  // frequency is above the transponder's.
  const int64_t ifreq = std::llabs(int64_t(r.Frequency) - int64_t(r.LNB));
  // Adding 2 rounds to the nearest multiple of 4 MHz. For 11200 with LNB 9750 and slot 1210: (1450
  // + 1210 + 2) / 4 = 665, so the step is 315.
  const int64_t t = (ifreq + f + 2) / 4;
  const int64_t step = t - 350;
  if (slot > MaxUnicableSlot || step < 0 || step > MaxUnicableStep) return false;
  core::TTuningRec u = r;
  // Carries the rounding error into the tuned frequency: 9750 - 1450 + 2660 = 10960.
  u.Frequency = uint32_t(9750 - ifreq + 4 * t);
  const bool dual = r.DiseqC == 2 || r.DiseqC == 4 || r.DiseqC == 6;
  // Step fills bits 0 to 9, then band, polarisation and dual take one bit each and the slot the
  // top three. The checks above keep the fields from overlapping, and the maximum is exactly
  // 65535.
  u.DiSEqCValue = uint16_t(step + 1024 * (r.LNBSelection & 1) + 2048 * (1 - (r.Polarity & 1)) + 4096 * (dual ? 1 : 0) +
                           8192 * slot);
  u.LNB = 9750;
  u.DiseqC = ModeUnicable;
  u.Polarity = 1;
  u.LNBSelection = 0;
  out = u;
  return true;
}

bool UnicableSwitchOff(IDiSEqCTuner& tuner) {
  if (tuner.SlotFrequency() == 0) return false;
  if (tuner.Slot() > MaxUnicableSlot) return false;  // n x 32 would wrap onto another user band
  TDiSEqCStep step = UnicableStep(tuner);
  // Puts the slot in the top three bits, where the packed tuning value has it: slot 3 gives 0x60.
  step.Payload[3] = uint8_t(tuner.Slot() * 32);
  step.Payload[4] = 0;
  const bool ok = SendDiSEqCRepeated(tuner, step);
  rtl::Clock().Sleep(50);
  return ok;
}

bool TuneIdle(IDiSEqCTuner& tuner, uint8_t mode) {
  core::TTuningRec idle;
  idle.TunerType = core::ttSatellite;
  idle.Frequency = 11568;
  idle.Symbolrate = 22000;
  idle.LNB = 9750;
  idle.Polarity = mode;
  return tuner.TuneDevice(idle, false);
}

}  // namespace hardware
