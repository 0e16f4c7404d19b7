// The tuner base's DiSEqC: the free DiSEqC, Unicable and idle-tune operations
// run over a device's own fields and back-end.
#include "hardware/diseqc/UDiSEqCTuner.h"
#include "hardware/tuner/UHardware.h"

namespace hardware {

namespace {

// The adapter holds only a reference, so each getter reads the device's field at the moment of the
// call. It is built on the stack for one operation, and the device must outlive it.
class TDeviceDiSEqCTuner final : public IDiSEqCTuner {
public:
  explicit TDeviceDiSEqCTuner(TDVBHardware& d) : d_(d) {}
  int32_t DiSEqCCount() const override { return d_.DiSEqCCount; }
  int32_t SlotFrequency() const override { return d_.SlotFrequency; }
  uint8_t Slot() const override { return d_.Slot; }
  uint8_t UnicablePIN() const override { return d_.UnicablePIN; }
  bool UseUnicablePIN() const override { return d_.HasOption(core::UseUnicablePIN); }
  const core::TTuningRec& CurrentTuning() const override { return d_.CurrentTuning; }
  bool SendDiSEqCCommand(const TDiSEqCStep& step) override { return d_.SendDiSEqCCommand(step); }
  bool TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) override {
    return d_.TuneDevice(tuning, needsDiSEqC);
  }

private:
  TDVBHardware& d_;
};

class TDeviceDiSEqCRules final : public IDiSEqCRules {
public:
  bool NeedsDiSEqC(TDVBHardware& device, const core::TTuningRec& tuning) override {
    // The temporary adapter lives until the full expression ends, which is long enough because
    // only a bool comes back.
    return hardware::NeedsDiSEqC(TDeviceDiSEqCTuner(device), tuning);
  }
  void UnicableSwitchOff(TDVBHardware& device) override {
    // This must be a named object: the free function takes a non-const reference, which a
    // temporary cannot bind to.
    TDeviceDiSEqCTuner tuner(device);
    // The interface returns void, so a failed send is not reported to the closing device.
    hardware::UnicableSwitchOff(tuner);
  }
};

}  // namespace

std::unique_ptr<IDiSEqCRules> MakeDeviceDiSEqCRules() { return std::make_unique<TDeviceDiSEqCRules>(); }

bool TDVBHardware::SwitchLNB(const core::TTuningRec& tuning) {
  TDeviceDiSEqCTuner tuner(*this);
  // The hardware:: qualifier is needed; the bare name would find this member, which hides the free
  // function.
  return hardware::SwitchLNB(tuner, tuning);
}

bool TDVBHardware::TuneIdle(uint8_t mode) {
  TDeviceDiSEqCTuner tuner(*this);
  return hardware::TuneIdle(tuner, mode);
}

bool TDVBHardware::MakeUnicableTuning(const core::TTuningRec& tuning, core::TTuningRec& out) {
  return hardware::MakeUnicableTuning(TDeviceDiSEqCTuner(*this), tuning, out);
}

}  // namespace hardware
