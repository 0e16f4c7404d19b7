#pragma once
// What a tuner does with DiSEqC around tuning: deciding whether a record
// needs commands, building and repeating them for the record's DiSEqC mode,
// the Unicable (EN 50494) form of a record and the Unicable switch-off.
#include <cstdint>

#include "core/UTuner.h"
#include "hardware/diseqc/UDiSEqC.h"

namespace hardware {

// The tuner fields and calls these operations need; a device implements it
// over its own fields and back-end.
class IDiSEqCTuner {
public:
  virtual ~IDiSEqCTuner() = default;
  virtual int32_t DiSEqCCount() const = 0;
  virtual int32_t SlotFrequency() const = 0;  // Unicable user band in MHz; 0 = no Unicable
  virtual uint8_t Slot() const = 0;            // Unicable user band number
  virtual uint8_t UnicablePIN() const = 0;
  virtual bool UseUnicablePIN() const = 0;     // the device's UseUnicablePIN option
  virtual const core::TTuningRec& CurrentTuning() const = 0;
  virtual bool SendDiSEqCCommand(const TDiSEqCStep& step) = 0;
  virtual bool TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) = 0;
};

// Highest Unicable user band and step value the message fields can carry.
constexpr uint8_t MaxUnicableSlot = 7;
constexpr int32_t MaxUnicableStep = 1023;

bool NeedsDiSEqC(const IDiSEqCTuner& tuner, const core::TTuningRec& tuning, const TDiSEqCIni& ini = DiSEqCIni());
// Sends the command of the record's DiSEqC mode; false when nothing was sent
// or a send failed.
bool SwitchLNB(IDiSEqCTuner& tuner, const core::TTuningRec& tuning, const TDiSEqCIni& ini = DiSEqCIni());
// Sends the step DiSEqCCount times; only the last send keeps flag dfLast.
bool SendDiSEqCRepeated(IDiSEqCTuner& tuner, const TDiSEqCStep& step);
bool SendDiSEqCSequence(IDiSEqCTuner& tuner, const core::TTuningRec& tuning, const TDiSEqCIni& ini = DiSEqCIni());
// The Unicable form of a satellite record. False (out untouched) when the
// user band number or the tuning step does not fit its message field: sending
// it would command another receiver's band on the shared cable.
bool MakeUnicableTuning(const IDiSEqCTuner& tuner, const core::TTuningRec& tuning, core::TTuningRec& out);
// Switches the device's user band off (sent while closing when SlotFrequency
// is set); false when there is no valid user band or the send failed.
bool UnicableSwitchOff(IDiSEqCTuner& tuner);
// Tunes the built-in idle record with the mode byte as polarity, without DiSEqC.
bool TuneIdle(IDiSEqCTuner& tuner, uint8_t mode);

}  // namespace hardware
