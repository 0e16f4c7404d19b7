#include "sim/vendorlibs/TunerWorldHook.h"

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
  bool ok = length == 0 || fe->ODU().SendDiseqc(message, length);
  if (burst == 1 || burst == 2) fe->ODU().SendBurst(burst == 2);
  return ok;
}

bool TunerWorldHook::AntennaPower(uint32_t hardwareIndex, bool on) {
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
  for (uint16_t pid : fe->MappedPids()) fe->UnmapPid(pid);
  bool ok = true;
  for (uint16_t pid : pids) ok = fe->MapPid(pid) && ok;
  return ok;
}

void TunerWorldHook::Bandwidth(uint32_t mhz) {
  std::lock_guard lk(m_);
  if (afatech_) afatech_->Write([mhz](TuningRegisters& r) { r.bandwidthMHz = mhz; });
}

}  // namespace sim::vendorlibs
