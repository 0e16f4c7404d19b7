/*
 * Routes calls from the simulated vendor libraries to the frontends registered here, looked up by
 * hardware index, by adapter number or as the one Afatech tuner. Register a frontend before its
 * library calls in; until then calls for it report failure or do nothing. The mutex guards the
 * maps and the Afatech pointer, and apart from Bandwidth it is released before a frontend is
 * driven. Since it isn't recursive, no method may call Find, FindSky or an Add method while
 * holding it.
 */
#include "sim/vendorlibs/TunerWorldHook.h"

#include <algorithm>

#include "platform/win/Messages.h"

namespace sim::vendorlibs {

void TunerWorldHook::AddTuner(uint32_t hardwareIndex, Frontend& frontend) {
  std::lock_guard lk(m_);
  tuners_[hardwareIndex] = &frontend;
}

void TunerWorldHook::AddInstallation(TSimInstallation& installation) {
  for (size_t i = 0; i < installation.DeviceCount(); ++i) {
    TSimBdaDevice& device = installation.Device(i);
    AddTuner(device.OutputMedium().dw1, device.Tuner());
  }
}

void TunerWorldHook::SetAfatechTuner(Frontend* frontend) {
  std::lock_guard lk(m_);
  afatech_ = frontend;
}

// Power is only noted in a set for tests to query; the frontend isn't told.
bool TunerWorldHook::AntennaPowered(uint32_t hardwareIndex) {
  std::lock_guard lk(m_);
  return powered_.count(hardwareIndex) != 0;
}

Frontend* TunerWorldHook::Find(uint32_t hardwareIndex) {
  std::lock_guard lk(m_);
  auto it = tuners_.find(hardwareIndex);
  return it == tuners_.end() ? nullptr : it->second;
}

bool TunerWorldHook::HasTuner(uint32_t hardwareIndex) { return Find(hardwareIndex) != nullptr; }

bool TunerWorldHook::Diseqc(uint32_t hardwareIndex, const uint8_t* message, size_t length, int burst) {
  Frontend* fe = Find(hardwareIndex);
  if (!fe) return false;
  // An empty message counts as success, so a call may send just a burst. The burst follows the
  // message even if that failed, and the result reflects the message alone.
  bool ok = length == 0 || fe->ODU().SendDiseqc(message, length);
  if (burst == 1 || burst == 2) fe->ODU().SendBurst(burst == 2);
  return ok;
}

bool TunerWorldHook::AntennaPower(uint32_t hardwareIndex, bool on) {
  // Find takes the lock itself, so it must run before the lock below.
  if (!Find(hardwareIndex)) return false;
  std::lock_guard lk(m_);
  if (on) powered_.insert(hardwareIndex);
  else powered_.erase(hardwareIndex);
  return true;
}

bool TunerWorldHook::PidMap(const std::vector<uint16_t>& pids) {
  Frontend* fe;
  {
    std::lock_guard lk(m_);
    fe = afatech_;
  }
  if (!fe) return false;
  // The new list replaces the old one: current PIDs go first, which also frees their places for
  // the new ones.
  for (uint16_t pid : fe->MappedPids()) fe->UnmapPid(pid);
  bool ok = true;
  // MapPid stands before ok so that it runs for every PID. If the second of three fails, the third
  // is still mapped and the result is false.
  for (uint16_t pid : pids) ok = fe->MapPid(pid) && ok;
  return ok;
}

// Writes the register without the Commit that SkyTune does, and does nothing when no Afatech tuner
// is set.
void TunerWorldHook::Bandwidth(uint32_t mhz) {
  std::lock_guard lk(m_);
  if (afatech_) afatech_->Write([mhz](TuningRegisters& r) { r.bandwidthMHz = mhz; });
}

}  // namespace sim::vendorlibs

namespace sim::vendorlibs {
namespace {

int32_t SatPolarisation(uint32_t polarisation) {
  switch (polarisation) {
    case 0: return PolLinearH;
    case 1: return PolLinearV;
    case 2: return PolCircularL;
    case 3: return PolCircularR;
    default: return PolNotDefined;
  }
}

// The driver's cable modulation code (3..7) as the BDA modulation type.
int32_t CableModulation(int32_t code) {
  // The BDA values aren't consecutive, so a fixed offset won't do: 5 gives 3 but 6 gives 7.
  switch (code) {
    case 3: return 1;   // 16-QAM
    case 4: return 2;   // 32-QAM
    case 5: return 3;   // 64-QAM
    case 6: return 7;   // 128-QAM
    case 7: return 11;  // 256-QAM
    default: return -1;
  }
}

constexpr uint32_t kNoRange = 0xFFFFFFFF;

}  // namespace

void TunerWorldHook::AddSkyAdapter(uint32_t adapter, Frontend& frontend) {
  std::lock_guard lk(m_);
  sky_[adapter] = &frontend;
}

Frontend* TunerWorldHook::FindSky(uint32_t adapter) {
  std::lock_guard lk(m_);
  auto it = sky_.find(adapter);
  return it == sky_.end() ? nullptr : it->second;
}

bool TunerWorldHook::SkyTune(uint32_t adapter, const SkyTuning& t) {
  Frontend* fe = FindSky(adapter);
  if (!fe) return false;
  const bool satellite = t.kind < 1 || t.kind > 3;
  // Polarisation 10 switches the voltage off and leaves the tuning registers as they were.
  if (satellite && t.polarisation == 10) {
    fe->ODU().SetVoltage(0);
    return true;
  }
  const uint32_t kind = t.switchWord >> 16;
  fe->Write([&](TuningRegisters& r) {
    // Starting from defaults keeps values of an earlier tuning, such as range, out of this one.
    r = TuningRegisters{};
    r.frequencyKHz = t.frequencyKHz;
    r.symbolRate = t.symbolRate;
    if (satellite) {
      // The block names the oscillator and band itself: both oscillators are
      // that one, and the band decides the tone.
      r.lofLowKHz = r.lofHighKHz = t.lofKHz;
      // Carriers in kHz lie above 1000 and below kNoRange, so the threshold alone forces the high
      // or low band.
      r.switchKHz = t.band == 1 ? 1000 : kNoRange;
      r.polarisation = SatPolarisation(t.polarisation);
      // Bit 2 moves to bit 0 and bit 3 to bit 8: a switch word of 0x0002000C has kind 2 and gives
      // range 0x101.
      if (kind == 2) r.range = (t.switchWord >> 2 & 1) | (t.switchWord >> 3 & 1) << 8;
    } else if (t.kind == 1) {
      r.modulation = CableModulation(t.modulation);
    } else {
      r.bandwidthMHz = t.bandwidthMHz;
    }
  });
  fe->Commit();
  // Kind 1 sends its burst after the commit, with bit 2 choosing which: 0x00010004 gives
  // SendBurst(true).
  if (satellite && kind == 1) fe->ODU().SendBurst((t.switchWord & 4) != 0);
  return true;
}

SkyTunerStatus TunerWorldHook::SkyStatus(uint32_t adapter) {
  Frontend* fe = FindSky(adapter);
  if (!fe) return {false, 0};
  const SignalStats s = fe->Statistics();
  // Clamped before the cast, as a negative strength would turn into a huge unsigned number.
  return {s.locked, uint32_t(std::clamp(s.strength, 0, 100))};
}

bool TunerWorldHook::SkyDiseqc(uint32_t adapter, const uint8_t* message, size_t length) {
  Frontend* fe = FindSky(adapter);
  return fe && fe->ODU().SendDiseqc(message, length);
}

// An empty function means stop, and detaches the frontend's current sink.
void TunerWorldHook::SkyStream(uint32_t adapter, std::function<void(const uint8_t*, size_t)> sink) {
  Frontend* fe = FindSky(adapter);
  if (!fe) return;
  if (sink)
    fe->Attach(std::move(sink));
  else
    fe->Detach();
}

}  // namespace sim::vendorlibs

namespace sim::vendorlibs {

bool TunerWorldHook::PostWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return win::PostMessage(win::HWND(window), message, win::WPARAM(wParam), win::LPARAM(lParam));
}

}  // namespace sim::vendorlibs
