#pragma once
// Connects the simulated vendor libraries to the tuner world: the TechnoTrend
// library reaches a frontend by the hardware index its tuner filter's pin
// medium carries and drives its outdoor unit; an Afatech library drives the
// PID filter and bandwidth of its one frontend; the SkyStar2 driver tunes its
// adapters' frontends from their tuner blocks and takes their streams. Frontends are not owned.
#include <map>
#include <mutex>
#include <set>

#include "sim/tuner/Frontend.h"
#include "sim/tuner/Installation.h"
#include "sim/vendorlibs/VendorLibControl.h"

namespace sim::vendorlibs {

class TunerWorldHook final : public IWorldHook {
public:
  void AddTuner(uint32_t hardwareIndex, Frontend& frontend);
  // Every device of an installed world, by the medium id of its tuner filter's output pin.
  void AddInstallation(TSimInstallation& installation);
  void SetAfatechTuner(Frontend* frontend);
  // A SkyStar2 adapter by its number in the simulated driver's adapter list.
  void AddSkyAdapter(uint32_t adapter, Frontend& frontend);
  bool AntennaPowered(uint32_t hardwareIndex);

  bool HasTuner(uint32_t hardwareIndex) override;
  bool Diseqc(uint32_t hardwareIndex, const uint8_t* message, size_t length, int burst) override;
  bool AntennaPower(uint32_t hardwareIndex, bool on) override;
  bool PidMap(const std::vector<uint16_t>& pids) override;
  void Bandwidth(uint32_t mhz) override;
  bool SkyTune(uint32_t adapter, const SkyTuning& tuning) override;
  SkyTunerStatus SkyStatus(uint32_t adapter) override;
  bool SkyDiseqc(uint32_t adapter, const uint8_t* message, size_t length) override;
  void SkyStream(uint32_t adapter, std::function<void(const uint8_t*, size_t)> sink) override;
  // Through the program's own message queues.
  bool PostWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) override;

private:
  Frontend* Find(uint32_t hardwareIndex);
  Frontend* FindSky(uint32_t adapter);

  std::mutex m_;
  std::map<uint32_t, Frontend*> tuners_;
  std::set<uint32_t> powered_;
  Frontend* afatech_ = nullptr;
  std::map<uint32_t, Frontend*> sky_;
};

}  // namespace sim::vendorlibs
