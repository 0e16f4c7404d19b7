#pragma once
// The SkyStar2 back-end: tuner cards driven through their maker's library
// (SkyDLL.dll) rather than BDA. The device reads either the full stream
// (UseHardwareFilter set) or the filtered stream, whose PIDs it keeps equal
// to its PID table; its reader thread is the capture thread.
#include <memory>
#include <vector>

#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "hardware/skystar/UDVBThread.h"
#include "hardware/skystar/USkyBlocks.h"
#include "hardware/skystar/USkyDLL.h"

namespace hardware {

class TSkyStar2 : public TDVBHardware {
public:
  // Opens the adapter (Tag is its key, DeviceNr its number) and clears what
  // an earlier user left on it; without library or adapter the device cannot open.
  explicit TSkyStar2(const TDeviceEntry& entry);
  ~TSkyStar2() override;

  void ApplyPidFilter() override;
  void CloseDevice() override;
  void SwitchLNBOff() override;
  bool SendDiSEqCCommand(const TDiSEqCStep& step) override;
  bool IsTunerLocked() override;
  bool OpenDevice() override;
  bool RunDevice() override;
  bool TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) override;
  void StopDevice() override;
  int32_t SignalLevel() override;

  TSkyDLL* Library() const { return dll_.get(); }
  TDVBThread* Reader() const { return thread_.get(); }

private:
  uint32_t StreamSet() const;
  uint32_t StreamNr() const;
  bool SetTunerBlock();
  bool ReadTuner(TSkyTunerBlock& block);
  bool TuneSatellite(const core::TTuningRec& tuning, bool needsDiSEqC);
  bool SetRegisterBits(uint32_t reg, uint32_t bits);
  bool SendPidList(std::span<const uint16_t> pids, bool add);
  void ClearLeftovers();

  std::unique_ptr<TSkyDLL> dll_;
  std::unique_ptr<TDVBThread> thread_;
  std::vector<uint16_t> givenPids_;
  bool pidsGiven_ = false;
  bool lnbInitialised_ = false;
  TSkyTunerBlock tuner_;
};

// The cable modulation code of a cable record's Polarity byte: 1..5 give the
// code + 2, any other -1.
int32_t CableModulationCode(uint8_t polarity);
// The switch word of DiSEqC modes 1..6 (0 for the others).
uint32_t SkySwitchWord(uint8_t diseqcMode, uint32_t polarisation, uint32_t band);

// Adds the SkyStar2 adapters the library lists (or the one it opens) to registry.
void EnumerateSkyStar2(TDVBDevice& registry);
// Registers the back-end (enumerator and device class) with the registry.
void RegisterSkyStar2(TDVBDevice& registry);

}  // namespace hardware
